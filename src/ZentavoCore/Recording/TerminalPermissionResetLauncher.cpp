/*
 * Starts a permission reset by building a command line for this process, opening a terminal and
 * sending the command there. The opener and sender are supplied from outside, and their errors
 * pass through launch() to whoever awaits it.
 */
#include "ZentavoCore/Recording/TerminalPermissionResetLauncher.h"

#include <unistd.h>

#include <utility>

namespace zentavo::core {

std::string PermissionResetLaunchError::message() const {
    switch (case_) {
        case Case::terminalUnavailable:
            return "Zentavo could not find a terminal to run the permission reset command.";
        case Case::terminalAutomationDenied:
            return "The system did not allow Zentavo to send the displayed command to a terminal. Make sure your terminal "
                   "emulator (x-terminal-emulator or xterm) can be started, or use Copy Command.";
        case Case::terminalAutomationTimedOut:
            return "The terminal did not accept the permission reset command in time. Use Copy Command to run it "
                   "manually.";
        case Case::resetUnavailable:
            return "This system keeps no privacy decisions for Zentavo, so there is no permission to reset.";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

TerminalPermissionResetLauncher::TerminalPermissionResetLauncher(
    std::shared_ptr<TerminalApplicationOpening> terminalOpener, std::shared_ptr<TerminalCommandSending> commandSender,
    std::function<bool()> resetToolExists)
    : terminalOpener_(std::move(terminalOpener)),
      commandSender_(std::move(commandSender)),
      resetToolExists_(resetToolExists ? std::move(resetToolExists) : [] { return PermissionResetPlan::isAvailable(); }) {}

asio::awaitable<void> TerminalPermissionResetLauncher::launch(PermissionResetScope scope,
                                                              std::string bundleIdentifier) {
    // The command is built for the running process, so the ID is read at launch rather than stored
    // earlier.
    const auto processIdentifier = static_cast<std::int32_t>(::getpid());
    std::string commandLine = PermissionResetPlan::terminalCommand(scope, bundleIdentifier, processIdentifier);
    // A script that could only fail is not worth quitting the application for.
    if (!resetToolExists_()) {
        // Thrown before the terminal is opened, so no window appears for a reset that cannot run.
        throw PermissionResetLaunchError(PermissionResetLaunchError::Case::resetUnavailable);
    }
    // The command is sent only after opening has succeeded; if open() throws, send() is not
    // reached.
    co_await terminalOpener_->open();
    co_await commandSender_->send(std::move(commandLine));
}

}  // namespace zentavo::core
