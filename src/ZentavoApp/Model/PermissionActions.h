#pragma once

#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Model/AppModelPlatform.h"
#include "ZentavoApp/Model/ModelTasks.h"
#include "ZentavoApp/Model/SourcePreviewControlling.h"
#include "ZentavoApp/Model/StartReadiness.h"
#include "ZentavoCore/Recording/PermissionManager.h"
#include "ZentavoCore/Recording/PermissionReset.h"
#include "ZentavoCore/Recording/TerminalPermissionResetLauncher.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::platform {
class UserDefaults;
}

namespace zentavo::app {

// The permission commands: asking for screen and microphone access, the first run's automatic
// requests, resetting a remembered decision through the terminal, and the first-run flag.
class PermissionActions {
public:
    struct Context {
        EnvironmentModel& environment;
        SessionModel& session;  // its presented error
        const StartReadiness& readiness;
        std::shared_ptr<core::PermissionManager> permissionManager;
        std::shared_ptr<core::PermissionResetLaunching> permissionResetLauncher;
        std::shared_ptr<SourcePreviewControlling> sourcePreviews;
        const AppModelPlatform& platform;
        platform::UserDefaults* defaults;
        // Reads permissions, devices, displays and applications again.
        std::function<asio::awaitable<void>()> refreshEnvironment;
        ModelLifetime lifetime;
    };

    explicit PermissionActions(Context context) : c_(std::move(context)) {}
    ~PermissionActions();
    PermissionActions(const PermissionActions&) = delete;
    PermissionActions& operator=(const PermissionActions&) = delete;

    void requestScreenPermission();
    void requestMicrophonePermission();
    void beginInitialPermissionFlow();
    void resetPermission(core::PermissionResetScope scope);
    [[nodiscard]] std::optional<std::string> permissionResetCommand(core::PermissionResetScope scope) const;
    // Whether the system keeps permission decisions that the reset tool can reset at all.
    [[nodiscard]] bool permissionResetToolExists() const;
    void setFirstRunCompleted(bool completed);

    // The user-defaults key of the first-run flag.
    static constexpr const char* firstRunCompletedKey = "Zentavo.FirstRunCompleted.v2";

private:
    // Marks the request made, then asks the display server off the main actor (opening a
    // connection may wait) and publishes what it answered.
    asio::awaitable<void> requestScreenRecordingNow();
    asio::awaitable<void> runInitialPermissionFlow();
    void presentError(std::string text) { c_.session.publish(c_.session.presentedError_, std::optional(std::move(text))); }

    Context c_;
    std::optional<Task<>> permissionResetTask_;
    std::optional<Task<>> initialPermissionFlowTask_;
};

}  // namespace zentavo::app
