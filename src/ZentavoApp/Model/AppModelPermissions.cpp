/*
 * Takes the screen recording and microphone permissions from request to published result, on the
 * user's demand or as an automatic first-run sequence, and hands permission resets to an external
 * launcher. Results land in environment_, which the first-run loop reads back on each pass to pick
 * its next action, so that loop refreshes after a request before it decides again. Longer work
 * runs in main-actor tasks that hold a weak lifetime handle and test it once a request or refresh
 * has been awaited. The first-run and reset tasks sit in members that also serve as guards against
 * a second start.
 */
#include "ZentavoApp/Model/AppModel.h"

#include "Foundation/Concurrency/Cancellation.h"

#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/ApplicationPolicies/FirstRunState.h"

namespace zentavo::app {

void AppModel::requestScreenRecordingNow() {
    environment_.publish(environment_.screenPermissionRequestAttempted_, true);
    const bool granted = c_.permissionManager->requestScreenRecording();
    environment_.publish(environment_.permissions_, c_.permissionManager->status());
    // A restart is needed when the request reports a grant that the status does not show yet. The
    // status must be published first, because this expression reads permissions_ back: granted
    // with a status still not granted gives true, a refusal gives false.
    environment_.publish(environment_.screenPermissionNeedsRestart_, granted && !core::isGranted(environment_.permissions_.screenRecording));
}

void AppModel::requestScreenPermission() {
    requestScreenRecordingNow();
    const std::weak_ptr<AppModel*> weak = lifetime_;
    spawnOnMain([weak]() -> asio::awaitable<void> {
        // Both the handle and the pointer inside it are tested, since the lock can succeed while
        // the stored pointer is already null.
        if (auto self = weak.lock(); self && *self) co_await (*self)->refreshEnvironment();
    });
}

void AppModel::requestMicrophonePermission() {
    environment_.publish(environment_.microphonePermissionRequestAttempted_, true);
    const std::weak_ptr<AppModel*> weak = lifetime_;
    // Copied into the task so that the request does not go through the model, which may be gone
    // when the task runs.
    auto manager = c_.permissionManager;
    spawnOnMain([weak, manager]() -> asio::awaitable<void> {
        co_await manager->requestMicrophone();
        if (auto self = weak.lock(); self && *self) co_await (*self)->refreshEnvironment();
    });
}

void AppModel::beginInitialPermissionFlow() {
    // A second call during a running flow does nothing, so two loops cannot prompt side by side.
    if (environment_.firstRunCompleted_ || isRunning(initialPermissionFlowTask_)) return;
    const std::weak_ptr<AppModel*> weak = lifetime_;
    initialPermissionFlowTask_ = spawnOnMain([weak]() -> asio::awaitable<void> {
        auto self = weak.lock();
        if (!self || *self == nullptr) co_return;
        AppModel* model = *self;
        // Dropped before the long await so that this task does not hold the lifetime handle; the
        // flow makes its own weak checks.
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
    // Each pass rebuilds the state from the published values and asks the policy for one action.
    // After requestScreenRecording, for example, the next pass sees that attempt flag set and a
    // fresh status; an action that is not a request ends the loop.
    for (;;) {
        if (co_await isCancelled()) break;
        const core::FirstRunState state(environment_.firstRunCompleted_, environment_.permissions_.screenRecording, environment_.permissions_.microphone,
                                        effectiveStartSettings().capturesMicrophone);
        const auto action = core::FirstRunAutomaticPermissionPolicy{}.nextAction(
            state, environment_.screenPermissionRequestAttempted_, environment_.microphonePermissionRequestAttempted_,
            environment_.screenPermissionNeedsRestart_);
        if (action == core::FirstRunAutomaticAction::requestScreenRecording) {
            requestScreenRecordingNow();
            co_await refreshEnvironment();
            if (!alive()) co_return;
            continue;
        }
        if (action == core::FirstRunAutomaticAction::requestMicrophone) {
            environment_.publish(environment_.microphonePermissionRequestAttempted_, true);
            co_await manager->requestMicrophone();
            if (!alive()) co_return;
            co_await refreshEnvironment();
            if (!alive()) co_return;
            continue;
        }
        // The policy's answer is not enough by itself: canCompleteFirstRun() must agree before the
        // first run is recorded as done.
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
    environment_.publish(environment_.isResettingPermission_, true);
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto launcher = c_.permissionResetLauncher;
    auto previews = c_.sourcePreviews;
    const std::string bundleIdentifier = *bundle;
    permissionResetTask_ = spawnOnMain([weak, launcher, previews, scope, bundleIdentifier]() -> asio::awaitable<void> {
        // The lock lasts only for this statement, so the task does not hold the handle while the
        // previews suspend and the launcher runs.
        if (auto self = weak.lock(); !self || *self == nullptr) co_return;
        if (previews) co_await previews->suspendForSession();
        std::optional<std::string> failure;
        try {
            // A missing launcher takes the same path as a launch that throws: the text is kept in
            // failure and shown once the model has been checked.
            if (!launcher) throw std::runtime_error("no terminal is available");
            co_await launcher->launch(scope, bundleIdentifier);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        auto self = weak.lock();
        if (!self || *self == nullptr) co_return;
        AppModel* model = *self;
        // Success asks the application to quit and leaves the previews suspended and the resetting
        // flag up; a failure undoes both.
        if (!failure) {
            if (model->c_.platform.terminateApplication) model->c_.platform.terminateApplication();
            model->permissionResetTask_.reset();
            co_return;
        }
        model->environment_.publish(model->environment_.isResettingPermission_, false);
        if (previews) previews->resumeAfterSession();
        model->setPresentedError("Zentavo could not open the permission reset command: " + *failure +
                                 " Use Copy Command in Permission Recovery to run it manually.");
        model->permissionResetTask_.reset();
    });
}

// Builds the command as display text and launches nothing. A missing identifier and an exception
// from the plan both come back as nullopt, so the caller learns no reason.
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
