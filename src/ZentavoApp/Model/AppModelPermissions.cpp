#include "ZentavoApp/Model/AppModel.h"

#include "Foundation/Concurrency/Cancellation.h"

#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/ApplicationPolicies/FirstRunState.h"

namespace zentavo::app {

void AppModel::requestScreenRecordingNow() {
    publish(screenPermissionRequestAttempted_, true);
    const bool granted = c_.permissionManager->requestScreenRecording();
    publish(permissions_, c_.permissionManager->status());
    publish(screenPermissionNeedsRestart_, granted && !core::isGranted(permissions_.screenRecording));
}

void AppModel::requestScreenPermission() {
    requestScreenRecordingNow();
    const std::weak_ptr<AppModel*> weak = lifetime_;
    spawnOnMain([weak]() -> asio::awaitable<void> {
        if (auto self = weak.lock(); self && *self) co_await (*self)->refreshEnvironment();
    });
}

void AppModel::requestMicrophonePermission() {
    publish(microphonePermissionRequestAttempted_, true);
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto manager = c_.permissionManager;
    spawnOnMain([weak, manager]() -> asio::awaitable<void> {
        co_await manager->requestMicrophone();
        if (auto self = weak.lock(); self && *self) co_await (*self)->refreshEnvironment();
    });
}

void AppModel::beginInitialPermissionFlow() {
    if (firstRunCompleted_ || isRunning(initialPermissionFlowTask_)) return;
    const std::weak_ptr<AppModel*> weak = lifetime_;
    initialPermissionFlowTask_ = spawnOnMain([weak]() -> asio::awaitable<void> {
        auto self = weak.lock();
        if (!self || *self == nullptr) co_return;
        AppModel* model = *self;
        self.reset();
        co_await model->runInitialPermissionFlow();
    });
}

asio::awaitable<void> AppModel::runInitialPermissionFlow() {
    const std::weak_ptr<AppModel*> weak = lifetime_;
    const auto alive = [&weak] {
        auto self = weak.lock();
        return self && *self != nullptr;
    };
    auto manager = c_.permissionManager;
    co_await refreshEnvironment();
    if (!alive()) co_return;
    for (;;) {
        if (co_await isCancelled()) break;
        const core::FirstRunState state(firstRunCompleted_, permissions_.screenRecording, permissions_.microphone,
                                        effectiveStartSettings().capturesMicrophone);
        const auto action = core::FirstRunAutomaticPermissionPolicy{}.nextAction(
            state, screenPermissionRequestAttempted_, microphonePermissionRequestAttempted_,
            screenPermissionNeedsRestart_);
        if (action == core::FirstRunAutomaticAction::requestScreenRecording) {
            requestScreenRecordingNow();
            co_await refreshEnvironment();
            if (!alive()) co_return;
            continue;
        }
        if (action == core::FirstRunAutomaticAction::requestMicrophone) {
            publish(microphonePermissionRequestAttempted_, true);
            co_await manager->requestMicrophone();
            if (!alive()) co_return;
            co_await refreshEnvironment();
            if (!alive()) co_return;
            continue;
        }
        if (action == core::FirstRunAutomaticAction::complete && canCompleteFirstRun()) setFirstRunCompleted(true);
        break;
    }
    if (alive()) initialPermissionFlowTask_.reset();
}

void AppModel::resetPermission(core::PermissionResetScope scope) {
    if (!canResetPermissions() || isRunning(permissionResetTask_)) {
        setPresentedError(std::string(isSessionActive() ? "Stop the current session before resetting permissions."
                                                        : "Wait for the current session or permission action to finish."));
        return;
    }
    const auto bundle = c_.platform.bundleIdentifier ? c_.platform.bundleIdentifier() : std::nullopt;
    if (!bundle) {
        setPresentedError(core::PermissionResetPlanError::missingBundleIdentifier().message());
        return;
    }
    publish(isResettingPermission_, true);
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto launcher = c_.permissionResetLauncher;
    auto previews = c_.sourcePreviews;
    const std::string bundleIdentifier = *bundle;
    permissionResetTask_ = spawnOnMain([weak, launcher, previews, scope, bundleIdentifier]() -> asio::awaitable<void> {
        if (auto self = weak.lock(); !self || *self == nullptr) co_return;
        if (previews) co_await previews->suspendForSession();
        std::optional<std::string> failure;
        try {
            if (!launcher) throw std::runtime_error("no terminal is available");
            co_await launcher->launch(scope, bundleIdentifier);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        auto self = weak.lock();
        if (!self || *self == nullptr) co_return;
        AppModel* model = *self;
        if (!failure) {
            if (model->c_.platform.terminateApplication) model->c_.platform.terminateApplication();
            model->permissionResetTask_.reset();
            co_return;
        }
        model->publish(model->isResettingPermission_, false);
        if (previews) previews->resumeAfterSession();
        model->setPresentedError("Zentavo could not open the permission reset command: " + *failure +
                                 " Use Copy Command in Permission Recovery to run it manually.");
        model->permissionResetTask_.reset();
    });
}

std::optional<std::string> AppModel::permissionResetCommand(core::PermissionResetScope scope) const {
    const auto bundle = c_.platform.bundleIdentifier ? c_.platform.bundleIdentifier() : std::nullopt;
    if (!bundle) return std::nullopt;
    try {
        return core::PermissionResetPlan::command(scope, *bundle).displayString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zentavo::app
