/*
 * Finds a terminal program on PATH and starts it with a shell command, without waiting for it to
 * close. The search yields the first regular file this user may execute, and its path is what the
 * launch expects. Each successful launch leaves a detached thread behind that waits for that one
 * child.
 */
#include "Platform/System/TerminalLauncher.h"

#include "Foundation/Files/FileError.h"
#include "Foundation/Concurrency/ThreadName.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace zentavo::platform {
namespace {

// Folders are tried in order and the first match wins. Empty entries are skipped, so "/a::/b"
// looks in /a and then /b, never in the current folder.
std::optional<std::filesystem::path> findOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view remaining = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto separator = remaining.find(':');
        const auto folder = remaining.substr(0, separator);
        if (!folder.empty()) {
            const auto candidate = std::filesystem::path(folder) / name;
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
        if (separator == std::string_view::npos) {
            return std::nullopt;
        }
        remaining.remove_prefix(separator + 1);
    }
}

}  // namespace

// A folder can carry the execute permission too, hence the check for a regular file. stat follows
// symbolic links, so a link to a program counts.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> findTerminalEmulator() {
    if (auto terminal = findOnPath("x-terminal-emulator")) {
        return terminal;
    }
    return findOnPath("xterm");
}

pid_t launchInTerminal(const std::filesystem::path& terminal, const std::string& commandLine) {
    // "-e program arguments…" is the one option every x-terminal-emulator provider takes.
    std::vector<std::string> arguments {terminal.string(), "-e", "/bin/sh", "-c", commandLine};
    // These pointers refer into the strings of arguments, which must stay unchanged until the
    // spawn returns; the list ends with the null pointer that posix_spawn requires.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, terminal.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (result != 0) {
        throw FileError("start", terminal, result);
    }
    // Reaps the terminal whenever it closes, so no zombie stays behind while we run.
    std::thread([pid] {
        nameCurrentThread("zentavo-reaper");
        int status = 0;
        // A signal can interrupt the wait before the child has ended, so only EINTR repeats it.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

}  // namespace zentavo::platform
