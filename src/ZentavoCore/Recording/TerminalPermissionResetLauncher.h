#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Error.h"
#include "ZentavoCore/Recording/PermissionReset.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::core {

class PermissionResetLaunchError final : public Error {
public:
    enum class Case {
        terminalUnavailable,
        terminalAutomationDenied,
        terminalAutomationTimedOut,
        // This system keeps no privacy decisions to reset (no reset tool is installed).
        resetUnavailable,
    };

    explicit PermissionResetLaunchError(Case errorCase) : case_(errorCase) {}
    [[nodiscard]] Case errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;

private:
    Case case_;
};

class TerminalApplicationOpening {
public:
    virtual ~TerminalApplicationOpening() = default;
    virtual asio::awaitable<void> open() = 0;
};

class TerminalCommandSending {
public:
    virtual ~TerminalCommandSending() = default;
    virtual asio::awaitable<void> send(std::string command) = 0;
};

class PermissionResetLaunching {
public:
    virtual ~PermissionResetLaunching() = default;
    virtual asio::awaitable<void> launch(PermissionResetScope scope, std::string bundleIdentifier) = 0;
};

class TerminalPermissionResetLauncher final : public PermissionResetLaunching {
public:
    // `resetToolExists` answers whether the privacy database tool is installed; the default
    // looks for the executable file.
    TerminalPermissionResetLauncher(std::shared_ptr<TerminalApplicationOpening> terminalOpener,
                                    std::shared_ptr<TerminalCommandSending> commandSender,
                                    std::function<bool()> resetToolExists = {});

    // Builds the script for this process, then opens the terminal and hands it the script.
    // Fails with PermissionResetPlanError, PermissionResetLaunchError or the system's error.
    asio::awaitable<void> launch(PermissionResetScope scope, std::string bundleIdentifier) override;

private:
    std::shared_ptr<TerminalApplicationOpening> terminalOpener_;
    std::shared_ptr<TerminalCommandSending> commandSender_;
    std::function<bool()> resetToolExists_;
};

}  // namespace zentavo::core
