/*
 * Looks up a terminal emulator and starts commands in it, throwing terminalUnavailable when none
 * is found.
 */
#include "Adapters/System/SystemTerminal.h"

#include "Platform/System/TerminalLauncher.h"

#include <memory>
#include <utility>

namespace zentavo::platform {

std::optional<std::filesystem::path> SystemTerminalApplicationOpener::terminal() const {
    return terminal_;
}

asio::awaitable<void> SystemTerminalApplicationOpener::open() {
    terminal_ = findTerminalEmulator();
    if (!terminal_) {
        throw core::PermissionResetLaunchError(core::PermissionResetLaunchError::Case::terminalUnavailable);
    }
    co_return;
}

asio::awaitable<void> SystemTerminalCommandSender::send(std::string command) {
    auto shared = std::make_shared<const std::string>(std::move(command));
    auto operation = [shared] {
        // Looked up anew for each command, independently of what open() found, so a terminal that
        // has gone since then is reported here. The lookup and launch both run inside the
        // operation given to call().
        const auto terminal = findTerminalEmulator();
        if (!terminal) {
            throw core::PermissionResetLaunchError(core::PermissionResetLaunchError::Case::terminalUnavailable);
        }
        (void)launchInTerminal(*terminal, *shared);
    };
    co_await call(std::move(operation));
}

}  // namespace zentavo::platform
