#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zentavo::platform {

// The user's terminal emulator: the Debian alternative "x-terminal-emulator" when it is on
// PATH, else "xterm". Absent when neither is installed.
[[nodiscard]] std::optional<std::filesystem::path> findTerminalEmulator();

// Whether `path` names an executable file.
[[nodiscard]] bool isExecutableFile(const std::filesystem::path& path);

// Opens `terminal` running `commandLine` through /bin/sh, in a session of its own so that it
// outlives this process. The command line is one argument, never re-parsed by another shell
// on the way. Returns the terminal's process ID; throws FileError when it cannot start.
pid_t launchInTerminal(const std::filesystem::path& terminal, const std::string& commandLine);

}  // namespace zentavo::platform
