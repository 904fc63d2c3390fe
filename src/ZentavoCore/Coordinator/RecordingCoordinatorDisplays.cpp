// Following the pointer across displays, switching the captured display and recovering a lost
// fixed display.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Capture/CaptureEngineError.h"
#include "ZentavoCore/Recording/RecordingSignposts.h"
#include "ZentavoCore/Policies/ActiveDisplayRecoveryPolicy.h"
#include "ZentavoCore/Settings/RecordingStateError.h"

#include <algorithm>

namespace zentavo::core {

namespace {

using Mode = RecordingSettings::SourceMode;

std::chrono::milliseconds pollInterval(Mode mode) {
    switch (mode) {
        case Mode::followMouse: return std::chrono::milliseconds(50);
        case Mode::fixedDisplay: return std::chrono::milliseconds(500);
        default: return std::chrono::milliseconds(350);
    }
}

std::optional<DisplayDescriptor> withID(const std::vector<DisplayDescriptor>& displays, std::optional<std::uint32_t> id) {
    if (!id) return std::nullopt;
    for (const auto& display : displays) {
        if (display.id == *id) return display;
    }
    return std::nullopt;
}

std::optional<DisplayDescriptor> mainOrFirst(const std::vector<DisplayDescriptor>& displays) {
    for (const auto& display : displays) {
        if (display.isMain) return display;
    }
    if (!displays.empty()) return displays.front();
    return std::nullopt;
}

}  // namespace

void RecordingCoordinator::beginDisplayMonitoring() {
    if (displayMonitorTask_) displayMonitorTask_->cancel();
    const std::weak_ptr<RecordingCoordinator> weakSelf = weak_from_this();
    auto monitor = [weakSelf]() -> asio::awaitable<void> {
        for (;;) {
            if (co_await isCancelled()) co_return;
            std::chrono::milliseconds interval(350);
            {
                auto self = weakSelf.lock();
                if (!self) co_return;
                auto poll = [self]() -> asio::awaitable<std::chrono::milliseconds> {
                    co_await self->evaluateDisplays();
                    co_return self->settings_ ? pollInterval(self->settings_->sourceMode) : std::chrono::milliseconds(350);
                };
                interval = co_await self->call(std::move(poll));
            }
            try {
                co_await sleep(interval);
            } catch (const CancellationError&) {
                co_return;
            }
        }
    };
    displayMonitorTask_ = Task<void>::spawn(std::move(monitor));
}

asio::awaitable<void> RecordingCoordinator::evaluateDisplays() {
    if (isStopping_ || !sessionToken_ || !settings_ || !activeDisplay_) co_return;
    const Uuid token = *sessionToken_;
    const RecordingSettings settings = *settings_;
    const DisplayDescriptor startDisplay = *activeDisplay_;
    const RecordingPhase phase = stateMachine_->state().phase;
    if (phase != RecordingPhase::recording && phase != RecordingPhase::paused) co_return;

    const std::vector<DisplayDescriptor> displays = co_await readDisplays();
    const Point pointer = co_await readPointer();
    const auto pointerDisplay = DisplayGeometryMapper::display(pointer, displays, startDisplay.id);
    diagnostics_->setDisplays(displays, pointer,
                              pointerDisplay ? std::optional<std::uint32_t>(pointerDisplay->id) : std::nullopt);
    if (!isCurrent(token)) co_return;
    if (!activeDisplay_ || !(activeDisplay_->identity() == startDisplay.identity())) co_return;
    if (!displays.empty()) noDisplayWarningIssued_ = false;
    const bool startPresent = std::any_of(displays.begin(), displays.end(), [&](const DisplayDescriptor& display) {
        return display.persistentIdentifier == startDisplay.persistentIdentifier;
    });

    if (captureLockTarget_) {
        if (const auto* locked = std::get_if<DisplayDescriptor>(&*captureLockTarget_)) {
            const DisplayDescriptor held = *locked;
            co_await evaluateCaptureLockedDisplay(held, displays, settings);
        } else {
            co_await evaluateCaptureLockedWindow(!startPresent, displays, pointerDisplay);
        }
        co_return;
    }

    if (!startPresent) {
        ++contentRequestSequence_;
        pendingApplicationContent_.reset();
        co_await holdLastFrame();
        co_await setActiveContentState(ActiveCaptureContentState::holdingLastPermittedContent(
            PrivacyReason::selectedDisplayDisconnected));
        if (!isCurrent(token)) co_return;
    }

    if (settings.sourceMode == Mode::selectedWindow) {
        co_await evaluateSelectedWindow(!startPresent, displays, pointerDisplay);
        co_return;
    }
    if (usesApplicationSelection(settings.sourceMode)) {
        co_await evaluateFrontmostApplication(!startPresent, displays, pointerDisplay);
        co_return;
    }

    const std::vector<DisplayDescriptor> candidates =
        settings.sourceMode == Mode::fixedDisplay ? displays : allowedDisplays(displays, settings);
    const auto pointerCandidate = withID(candidates, pointerDisplay ? std::optional<std::uint32_t>(pointerDisplay->id)
                                                                    : std::nullopt);

    if (settings.sourceMode == Mode::fixedDisplay && fixedDisplayRecoveryPending_) {
        const auto suggestion = pointerDisplay ? pointerDisplay : mainOrFirst(displays);
        publishFixedDisplayRecoveryUpdate(token, fixedDisplayRecoverySource_.value_or(startDisplay), suggestion, displays);
        co_return;
    }

    // Every pointer-following switch waits a second after one that failed.
    auto holdOffAllows = [this] {
        const double uptime = HostClock::systemUptime();
        if (uptime < followSwitchRetryAfter_) return false;
        followSwitchRetryAfter_ = uptime + 1.0;
        return true;
    };

    if (settings.sourceMode == Mode::followMouse && followDisplayNeedsRebind_) {
        const auto target = pointerCandidate ? pointerCandidate : mainOrFirst(candidates);
        if (target) {
            if (!holdOffAllows()) co_return;
            if (co_await switchDisplay(*target, true)) {
                followSwitchRetryAfter_ = 0;
                followDisplayNeedsRebind_ = false;
                warn("A display became available. Zentavo is continuing on " + target->name + ".");
            }
            co_return;
        }
    }

    const auto decision = ActiveDisplayRecoveryPolicy::decision(
        settings.sourceMode, startPresent ? std::optional<std::uint32_t>(startDisplay.id) : std::nullopt, candidates,
        pointerCandidate);
    if (const auto* fallback = std::get_if<ActiveDisplayRecoveryPolicy::FollowFallback>(&decision)) {
        const DisplayDescriptor target = fallback->display;
        if (!holdOffAllows()) co_return;
        if (co_await switchDisplay(target, false)) {
            followSwitchRetryAfter_ = 0;
            followDisplayNeedsRebind_ = false;
            warn("The active display was disconnected. Zentavo is continuing on " + target.name + ".");
        }
        co_return;
    }
    if (const auto* fixed = std::get_if<ActiveDisplayRecoveryPolicy::FixedSelection>(&decision)) {
        const DisplayDescriptor suggested = fixed->suggested;
        const std::vector<DisplayDescriptor> available = fixed->available;
        co_await beginFixedDisplayRecovery(token, startDisplay, suggested, available);
        co_return;
    }
    if (std::holds_alternative<ActiveDisplayRecoveryPolicy::NoDisplay>(decision)) {
        if (settings.sourceMode == Mode::fixedDisplay) {
            co_await beginFixedDisplayRecovery(token, startDisplay, std::nullopt, {});
            co_return;
        }
        followDisplayNeedsRebind_ = true;
        co_await applyExcludedDisplayBehavior(PrivacyReason::selectedDisplayDisconnected, true);
        if (!noDisplayWarningIssued_) {
            noDisplayWarningIssued_ = true;
            warn("The active display was disconnected and no replacement display is available.");
        }
        co_return;
    }
    // Unchanged.
    if (settings.sourceMode == Mode::fixedDisplay) co_return;
    if (pointerDisplay && !pointerCandidate) {
        co_await applyExcludedDisplayBehavior(PrivacyReason::excludedDisplay, true);
        co_return;
    }
    const auto showing = ActiveCaptureContentState::capturingDisplay(startDisplay.identity());
    if (pointerCandidate && activeContentState_ != showing) {
        if (co_await switchDisplay(*pointerCandidate, true)) followSwitchRetryAfter_ = 0;
        co_return;
    }
    auto tracker = tracker_;
    if (!tracker) co_return;
    const auto next = co_await tracker->evaluateSwitch(startDisplay.id, HostClock::systemUptime());
    if (!next || !withID(candidates, next->id)) co_return;
    if (!isCurrent(token)) co_return;
    if (!holdOffAllows()) co_return;
    const DisplayDescriptor target = *next;
    // The tracker reads the displays itself and names a replacement at once when the captured
    // display went away after this poll's reading; the user is told about that loss all the same.
    const std::vector<DisplayDescriptor> now = co_await readDisplays();
    const bool lost = std::none_of(now.begin(), now.end(), [&](const DisplayDescriptor& display) {
        return display.persistentIdentifier == startDisplay.persistentIdentifier;
    });
    if (!isCurrent(token)) co_return;
    if (co_await switchDisplay(target, false)) {
        followSwitchRetryAfter_ = 0;
        if (lost) warn("The active display was disconnected. Zentavo is continuing on " + target.name + ".");
    }
}

asio::awaitable<bool> RecordingCoordinator::switchDisplay(DisplayDescriptor target, bool forceFilterUpdate) {
    if (!sessionToken_ || isStopping_ || protectedApplicationDisplayTransitionToken_ || !activeDisplay_) co_return false;
    if (!forceFilterUpdate && activeDisplay_->id == target.id) co_return false;
    if (!settings_) co_return false;
    const Uuid token = *sessionToken_;
    const RecordingSettings settings = *settings_;
    const Uuid transition = Uuid::random();
    protectedApplicationDisplayTransitionToken_ = transition;
    const std::uint64_t epoch = ++protectedApplicationFilterEpoch_;
    struct ClearTransition {
        RecordingCoordinator* self;
        Uuid transition;
        ~ClearTransition() {
            if (self->protectedApplicationDisplayTransitionToken_ == transition) {
                self->protectedApplicationDisplayTransitionToken_.reset();
            }
        }
    } clearTransition{this, transition};
    auto switching = [&](const RecordingState& state) { return isCurrent(token) && state.phase == RecordingPhase::switchingDisplay; };

    std::optional<std::string> failure;
    std::optional<platform::SignpostID> signpost;
    try {
        const RecordingState entered = stateMachine_->transition(RecordingPhase::switchingDisplay);
        if (!switching(stateMachine_->state())) co_return false;
        diagnostics_->setState(RecordingPhase::switchingDisplay);
        if (!switching(stateMachine_->state())) co_return false;
        send(RecordingCoordinatorEvent::StateChanged{entered});
        signpost = RecordingSignposts::begin("Display Switching");
        const auto pipeline = pipeline_;
        if (pipeline) co_await pipeline->beginDisplayTransition(settings.transitionStyle);
        if (pipeline && !settings.protectedApplicationIdentities().empty()) {
            auto fullMask = ProtectedApplicationMaskSnapshot::withCanvasRegions(target.id, {}, true, {});
            co_await pipeline->setProtectedApplicationMask(std::move(fullMask));
        }
        if (!switching(stateMachine_->state())) {
            RecordingSignposts::end("Display Switching", *signpost);
            co_return false;
        }
        CaptureFilterRecipe recipe;
        recipe.target = capture_target::Display{target.id};
        recipe.includeRecorderWindows = settings.includeRecorderWindows;
        recipe.expectedDisplayIdentity = DisplayIdentity(target.persistentIdentifier, target.id);
        recipe.protectedApplications = settings.protectedApplicationIdentities();
        auto engine = captureEngine_;
        const CaptureFilterTransitionResult result = co_await engine->updateCaptureFilter(recipe);
        recordFilterTransitionResult(result);
        if (!switching(stateMachine_->state())) {
            RecordingSignposts::end("Display Switching", *signpost);
            co_return false;
        }
        const auto* applied = std::get_if<TransitionApplied<AppliedCaptureFilter>>(&result);
        if (applied == nullptr) {
            if (const auto* failed = std::get_if<TransitionFailed>(&result)) throw CaptureEngineError::filterUpdateFailed(failed->message);
            if (std::holds_alternative<TransitionRejectedClosed>(result)) throw CaptureEngineError::streamNotRunning();
            throw CaptureEngineError::transitionDiscarded();
        }
        const std::uint64_t generation = applied->output.generation;
        lastAppliedFilterRecipe_ = recipe;
        activeDisplay_ = target;
        protectedApplicationMaskWarningIssued_ = false;
        boundProtectedApplicationProcessIdentifiers_ = applied->output.protectedProcessIdentifiers;
        (void)co_await refreshProtectedApplicationMask(true, true);
        if (!protectedApplicationContextIsCurrent(token, target, epoch)) {
            RecordingSignposts::end("Display Switching", *signpost);
            co_return false;
        }
        diagnostics_->setCapturedDisplay(target, target.pixelSize, HostClock::now());
        if (pipeline) co_await pipeline->setVisualContentState(MediaVisualContentState::source(generation), HostClock::now());
        auto content = ActiveCaptureContentState::capturingDisplay(DisplayIdentity(target.persistentIdentifier, target.id));
        co_await setActiveContentState(std::move(content));
        if (!isCurrent(token)) {
            RecordingSignposts::end("Display Switching", *signpost);
            co_return false;
        }
        const RecordingState finished = stateMachine_->finishDisplaySwitch();
        RecordingSignposts::end("Display Switching", *signpost);
        signpost.reset();
        if (!isCurrent(token)) co_return false;
        diagnostics_->setState(finished.phase);
        if (!isCurrent(token) || stateMachine_->state().phase != finished.phase) co_return false;
        send(RecordingCoordinatorEvent::ActiveDisplayChanged{target});
        send(RecordingCoordinatorEvent::StateChanged{finished});
        co_return true;
    } catch (const Error& error) {
        failure = error.message();
    }
    if (signpost) RecordingSignposts::end("Display Switching", *signpost);
    if (!isCurrent(token)) co_return false;
    if (stateMachine_->state().phase == RecordingPhase::switchingDisplay) {
        try {
            const RecordingState back = stateMachine_->finishDisplaySwitch(*failure);
            if (!isCurrent(token)) co_return false;
            diagnostics_->setState(back.phase);
            if (!isCurrent(token) || stateMachine_->state().phase != back.phase) co_return false;
            send(RecordingCoordinatorEvent::StateChanged{back});
        } catch (const RecordingStateError&) {
        }
    }
    if (!isCurrent(token)) co_return false;
    warn("Could not switch to " + target.name + ": " + *failure);
    co_return false;
}

asio::awaitable<void> RecordingCoordinator::beginFixedDisplayRecovery(Uuid token, DisplayDescriptor disconnected,
                                                                      std::optional<DisplayDescriptor> suggested,
                                                                      std::vector<DisplayDescriptor> available) {
    if (fixedDisplayRecoveryPending_) {
        publishFixedDisplayRecoveryUpdate(token, fixedDisplayRecoverySource_.value_or(disconnected), suggested, available);
        co_return;
    }
    if (!isCurrent(token)) co_return;
    fixedDisplayRecoveryPending_ = true;
    fixedDisplayRecoverySource_ = disconnected;
    fixedDisplayRecoveryTopology_.reset();
    // The phase as it is now, not as the poll read it before its waits: the user may have paused
    // meanwhile, and a session the user paused is neither paused again nor resumed by the
    // recovery. Only a pause this recovery made is undone by it.
    resumeAfterFixedDisplayRecovery_ = stateMachine_->state().phase == RecordingPhase::recording;
    if (resumeAfterFixedDisplayRecovery_) {
        const bool pausedHere = co_await pauseOnActor();
        if (!pausedHere && fixedDisplayRecoveryPending_ && fixedDisplayRecoverySource_ == disconnected) {
            resumeAfterFixedDisplayRecovery_ = false;
        }
    }
    if (!isCurrent(token) || !fixedDisplayRecoveryPending_ || stateMachine_->state().phase != RecordingPhase::paused) {
        co_return;
    }
    warn("The fixed display was disconnected. The session is paused; choose a replacement display to continue.");
    publishFixedDisplayRecoveryUpdate(token, disconnected, suggested, available);
}

void RecordingCoordinator::publishFixedDisplayRecoveryUpdate(const Uuid& token, const DisplayDescriptor& disconnected,
                                                             const std::optional<DisplayDescriptor>& suggested,
                                                             const std::vector<DisplayDescriptor>& available) {
    if (!isCurrent(token) || !fixedDisplayRecoveryPending_) return;
    std::vector<std::uint32_t> ids;
    for (const auto& display : available) ids.push_back(display.id);
    std::sort(ids.begin(), ids.end());
    if (fixedDisplayRecoveryTopology_ == ids) return;
    fixedDisplayRecoveryTopology_ = ids;
    send(RecordingCoordinatorEvent::FixedDisplayRecoveryRequired{
        disconnected, withID(available, suggested ? std::optional<std::uint32_t>(suggested->id) : std::nullopt), available});
}

asio::awaitable<bool> RecordingCoordinator::recoverFixedDisplay(std::uint32_t displayID) {
    auto self = shared_from_this();
    auto operation = [self, displayID] { return self->recoverFixedDisplayOnActor(displayID); };
    co_return co_await call(std::move(operation));
}

asio::awaitable<bool> RecordingCoordinator::recoverFixedDisplayOnActor(std::uint32_t displayID) {
    const std::vector<DisplayDescriptor> displays = co_await readDisplays();
    if (!fixedDisplayRecoveryPending_) co_return false;
    if (!settings_ || settings_->sourceMode != Mode::fixedDisplay) co_return false;
    const auto chosen = withID(displays, displayID);
    if (!chosen) co_return false;
    if (!co_await switchDisplay(*chosen, true)) co_return false;
    fixedDisplayRecoveryPending_ = false;
    fixedDisplayRecoverySource_.reset();
    fixedDisplayRecoveryTopology_.reset();
    if (settings_) {
        settings_->fixedDisplayID = chosen->id;
        settings_->fixedDisplaySelection = PersistedDisplaySelection(*chosen, true);
    }
    send(RecordingCoordinatorEvent::FixedDisplayRecoveryResolved{*chosen});
    if (resumeAfterFixedDisplayRecovery_) {
        resumeAfterFixedDisplayRecovery_ = false;
        co_await resumeOnActor();
    }
    co_return true;
}

}  // namespace zentavo::core
