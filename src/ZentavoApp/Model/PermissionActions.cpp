/*
 * Asks for permissions, walks through the first run and launches permission resets, publishing
 * progress in the environment model. The screen request command and the first-run loop share
 * requestScreenRecordingNow, and requests are followed by an environment refresh while the model
 * lives. The attempt flags are more than display state, as the first-run policy takes them as
 * input for its next step. The first-run and reset tasks are held in members, so a second start is
 * turned away while one runs and destruction can cancel them.
 */
#include "ZentavoApp/Model/PermissionActions.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/MainActor.h"

#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/ApplicationPolicies/FirstRunState.h"

namespace zentavo::app {

// Cancelling does not wait for the tasks. The first-run loop polls for it at the top of each pass,
// and both bodies check the model's lifetime after their waits.
PermissionActions::~PermissionActions() {
    for (auto* task : {&permissionResetTask_, &initialPermissionFlowTask_}) {
        if (*task) (*task)->cancel();
    }
}

asio::awaitable<void> PermissionActions::requestScreenRecordingNow() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    // Set here as well as in requestScreenPermission, because the first-run loop calls this method
    // directly.
    c_.environment.publish(c_.environment.screenPermissionRequestAttempted_, true);
    const ModelLifetime lifetime = c_.lifetime;
    struct Answer {
        bool granted = false;
        core::PermissionSnapshot permissions;
    };
    // Request and status share one blocking job, so the snapshot is taken after the answer. The
    // job holds the manager itself and does not touch this object.
    auto ask = [manager = c_.permissionManager](std::stop_token) {
        Answer answer;
        answer.granted = manager->requestScreenRecording();
        answer.permissions = manager->status();
        return answer;
    };
    const Answer answer = co_await runBlocking(std::move(ask));
    if (!isAlive(lifetime)) co_return;
    EnvironmentModel& environment = c_.environment;
    environment.publish(environment.permissions_, answer.permissions);
    // This reads the snapshot published just above, so the order matters. A granted request whose
    // status still reads as not granted yields true; a refused request, or a grant the status
    // already shows, yields false.
    environment.publish(environment.screenPermissionNeedsRestart_,
                        answer.granted && !core::isGranted(environment.permissions_.screenRecording));
}

void PermissionActions::requestScreenPermission() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    // Marked at once: the views show the attempt while the server is being asked.
    c_.environment.publish(c_.environment.screenPermissionRequestAttempted_, true);
    const ModelLifetime lifetime = c_.lifetime;
    spawnOnMain([this, lifetime]() -> asio::awaitable<void> {
        if (!isAlive(lifetime)) co_return;
        co_await requestScreenRecordingNow();
        if (isAlive(lifetime)) co_await c_.refreshEnvironment();
    });
}

void PermissionActions::requestMicrophonePermission() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    c_.environment.publish(c_.environment.microphonePermissionRequestAttempted_, true);
    const ModelLifetime lifetime = c_.lifetime;
    auto manager = c_.permissionManager;
    spawnOnMain([this, lifetime, manager]() -> asio::awaitable<void> {
        // The answer is not used here; the refresh that follows brings the resulting status into
        // the model.
        co_await manager->requestMicrophone();
        if (isAlive(lifetime)) co_await c_.refreshEnvironment();
    });
}

void PermissionActions::beginInitialPermissionFlow() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    // A completed first run never starts again from here, and a second call during a running flow
    // is ignored.
    if (c_.environment.firstRunCompleted_ || isRunning(initialPermissionFlowTask_)) return;
    const ModelLifetime lifetime = c_.lifetime;
    initialPermissionFlowTask_ = spawnOnMain([this, lifetime]() -> asio::awaitable<void> {
        if (isAlive(lifetime)) co_await runInitialPermissionFlow();
    });
}

asio::awaitable<void> PermissionActions::runInitialPermissionFlow() {
    const ModelLifetime lifetime = c_.lifetime;
    const auto alive = [&lifetime] { return isAlive(lifetime); };
    auto manager = c_.permissionManager;
    // The policy must judge the current permissions, so they are read before the first pass.
    co_await c_.refreshEnvironment();
    if (!alive()) co_return;
    const EnvironmentModel& environment = c_.environment;
    // Each pass rebuilds the state from the refreshed environment and carries out one action. If
    // the policy picks the screen, then the microphone, then completion, that takes three passes.
    // Anything but a request ends the loop.
    for (;;) {
        if (co_await isCancelled()) break;
        const core::FirstRunState state(environment.firstRunCompleted_, environment.permissions_.screenRecording,
                                        environment.permissions_.microphone,
                                        c_.readiness.effectiveStartSettings().capturesMicrophone);
        const auto action = core::FirstRunAutomaticPermissionPolicy{}.nextAction(
            state, environment.screenPermissionRequestAttempted_, environment.microphonePermissionRequestAttempted_,
            environment.screenPermissionNeedsRestart_);
        if (action == core::FirstRunAutomaticAction::requestScreenRecording) {
            co_await requestScreenRecordingNow();
            if (!alive()) co_return;
            co_await c_.refreshEnvironment();
            if (!alive()) co_return;
            continue;
        }
        if (action == core::FirstRunAutomaticAction::requestMicrophone) {
            // Set before asking, so the next pass tells the policy that the microphone has been
            // tried, whatever the answer was.
            c_.environment.publish(c_.environment.microphonePermissionRequestAttempted_, true);
            co_await manager->requestMicrophone();
            if (!alive()) co_return;
            co_await c_.refreshEnvironment();
            if (!alive()) co_return;
            continue;
        }
        // The policy and the readiness check must both agree. Otherwise the flow ends with the
        // first run still open, and a later call can begin it again.
        if (action == core::FirstRunAutomaticAction::complete && c_.readiness.canCompleteFirstRun()) {
            setFirstRunCompleted(true);
        }
        break;
    }
    if (alive()) initialPermissionFlowTask_.reset();
}

void PermissionActions::resetPermission(core::PermissionResetScope scope) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    // One refusal covers an active session, a reset already running and whatever else the
    // readiness check rules out; the text only separates the session from the rest.
    if (!c_.readiness.canResetPermissions() || isRunning(permissionResetTask_)) {
        presentError(c_.session.isSessionActive() ? "Stop the current session before resetting permissions."
                                                  : "Wait for the current session or permission action to finish.");
        return;
    }
    // A platform without this hook counts as having no identifier, and the reset cannot be planned
    // without one.
    const auto bundle = c_.platform.bundleIdentifier ? c_.platform.bundleIdentifier() : std::nullopt;
    if (!bundle) {
        presentError(core::PermissionResetPlanError::missingBundleIdentifier().message());
        return;
    }
    c_.environment.publish(c_.environment.isResettingPermission_, true);
    const ModelLifetime lifetime = c_.lifetime;
    auto launcher = c_.permissionResetLauncher;
    auto previews = c_.sourcePreviews;
    const std::string bundleIdentifier = *bundle;
    permissionResetTask_ = spawnOnMain([this, lifetime, launcher, previews, scope, bundleIdentifier]() -> asio::awaitable<void> {
        if (!isAlive(lifetime)) co_return;
        // Previews are suspended before the reset command is launched, and resumed only if the
        // launch fails.
        if (previews) co_await previews->suspendForSession();
        std::optional<std::string> failure;
        try {
            if (!launcher) throw std::runtime_error("no terminal is available");
            co_await launcher->launch(scope, bundleIdentifier);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!isAlive(lifetime)) co_return;
        // After a launch the application is asked to terminate, so the resetting flag stays set
        // and the previews stay suspended. The failure path below undoes both.
        if (!failure) {
            if (c_.platform.terminateApplication) c_.platform.terminateApplication();
            permissionResetTask_.reset();
            co_return;
        }
        c_.environment.publish(c_.environment.isResettingPermission_, false);
        if (previews) previews->resumeAfterSession();
        presentError("Zentavo could not open the permission reset command: " + *failure +
                     " Use Copy Command in Permission Recovery to run it manually.");
        permissionResetTask_.reset();
    });
}

// Gives the command as text for running by hand. A missing identifier and a plan that cannot be
// built both give nothing, so the caller needs no error handling.
std::optional<std::string> PermissionActions::permissionResetCommand(core::PermissionResetScope scope) const {
    const auto bundle = c_.platform.bundleIdentifier ? c_.platform.bundleIdentifier() : std::nullopt;
    if (!bundle) return std::nullopt;
    try {
        return core::PermissionResetPlan::command(scope, *bundle).displayString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool PermissionActions::permissionResetToolExists() const {
    // Without a platform check the tool is assumed to exist.
    return !c_.platform.permissionResetToolExists || c_.platform.permissionResetToolExists();
}

void PermissionActions::setFirstRunCompleted(bool completed) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    c_.environment.publish(c_.environment.firstRunCompleted_, completed);
    // Only completion is stored; passing false changes the published value and leaves the defaults
    // alone.
    if (completed) c_.defaults->setValue(firstRunCompletedKey, true);
}

}  // namespace zentavo::app
