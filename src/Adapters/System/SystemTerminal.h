#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "ZentavoCore/Recording/TerminalPermissionResetLauncher.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace zentavo::platform {

// Finds the user's terminal emulator (x-terminal-emulator, else xterm); open() fails with
// terminalUnavailable when there is none. The terminal window itself opens with the command.
class SystemTerminalApplicationOpener final : public core::TerminalApplicationOpening {
public:
    asio::awaitable<void> open() override;
    [[nodiscard]] std::optional<std::filesystem::path> terminal() const;

private:
    std::optional<std::filesystem::path> terminal_;
};

// Opens a terminal window that runs the command; sends run one at a time.
class SystemTerminalCommandSender final : public core::TerminalCommandSending, public Actor {
public:
    asio::awaitable<void> send(std::string command) override;
};

}  // namespace zentavo::platform
