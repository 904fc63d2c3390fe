// Following the pointer across displays, switching the captured display and recovering a lost
// fixed display.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Concurrency/ActorAssert.h"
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

// The pause between polls, counted from the end of one to the start of the next. Following the
// pointer uses 50 ms, at most about 20 polls a second, while a fixed display needs at most about
// 2.
std::chrono::milliseconds pollInterval(Mode mode) {
    switch (mode) {
        case Mode::followMouse: return std::chrono::milliseconds(50);
        case Mode::fixedDisplay: return std::chrono::milliseconds(500);
        default: return std::chrono::milliseconds(350);
    }
}

// An empty id gives an empty result, so callers can pass on a missing pointer display without
// testing it first.
std::optional<DisplayDescriptor> withID(const std::vector<DisplayDescriptor>& displays, std::optional<std::uint32_t> id) {
    if (!id) return std::nullopt;
    for (const auto& display : displays) {
        if (display.id == *id) return display;
    }
    return std::nullopt;
}

// Prefers the display marked as main, then the first in the list; empty only for an empty list.
std::optional<DisplayDescriptor> mainOrFirst(const std::vector<DisplayDescriptor>& displays) {
    for (const auto& display : displays) {
        if (display.isMain) return display;
    }
    if (!displays.empty()) return displays.front();
    return std::nullopt;
}

}  // namespace

// Needs a session and must run on the actor. An earlier monitor is cancelled before its task is
// replaced, so calling this again restarts the polling instead of leaving two loops running.
void RecordingCoordinator::beginDisplayMonitoring() {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (session_->displayMonitorTask) session_->displayMonitorTask->cancel();
    // The task is stored in the session the coordinator holds, so a strong reference in the loop
    // would keep the coordinator alive for as long as the loop runs.
    const std::weak_ptr<RecordingCoordinator> weakSelf = weak_from_this();
    auto monitor = [weakSelf]() -> asio::awaitable<void> {
        for (;;) {
            if (co_await isCancelled()) co_return;
            std::chrono::milliseconds interval(350);
            {
                // The strong reference lives only inside this block. It is released before the
                // sleep, so a sleeping monitor does not hold the coordinator, and the next round
                // ends the loop if it has gone.
                auto self = weakSelf.lock();
                if (!self) co_return;
                // Run through call so that session_ is read on the actor. The mode is read again
                // after every poll, so a changed source mode alters the next pause. Without a
                // session the loop goes on at 350 ms.
                auto poll = [self]() -> asio::awaitable<std::chrono::milliseconds> {
                    co_await self->evaluateDisplays();
                    const bool known = self->session_ && self->session_->settings;
                    co_return known ? pollInterval(self->session_->settings->sourceMode) : std::chrono::milliseconds(350);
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
    session_->displayMonitorTask = Task<void>::spawn(std::move(monitor));
}

// One poll. The first matching case wins: a capture lock, then window and application modes, then
// a fixed display awaiting replacement, then the rules for choosing a display. A missing start
// display is put on hold before the modes are consulted, but after the lock.
asio::awaitable<void> RecordingCoordinator::evaluateDisplays() {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const auto live = liveToken();
    if (!live || !session_->settings || !session_->activeDisplay) co_return;
    const Uuid token = *live;
    // Settings and display are copied because the session can change during the awaits below. The
    // copied display is also what the later identity check compares with, to notice a switch made
    // meanwhile.
    const RecordingSettings settings = *session_->settings;
    const DisplayDescriptor startDisplay = *session_->activeDisplay;
    const RecordingPhase phase = stateMachine_->state().phase;
    // During a switch the phase is switchingDisplay, so a poll does not interfere with it. Paused
    // is let through because fixed display recovery waits in that phase and still needs fresh
    // readings.
    if (phase != RecordingPhase::recording && phase != RecordingPhase::paused) co_return;

    const std::vector<DisplayDescriptor> displays = co_await readDisplays();
    const Point pointer = co_await readPointer();
    const auto pointerDisplay = DisplayGeometryMapper::display(pointer, displays, startDisplay.id);
    diagnostics_->setDisplays(displays, pointer,
                              pointerDisplay ? std::optional<std::uint32_t>(pointerDisplay->id) : std::nullopt);
    if (!isCurrent(token)) co_return;
    // If another switch finished while the displays were being read, this reading was judged
    // against the wrong display and is dropped; the next poll starts over.
    if (!session_->activeDisplay || !(session_->activeDisplay->identity() == startDisplay.identity())) co_return;
    // Any reading with a display in it rearms the warning, so a later complete loss is reported
    // again.
    if (!displays.empty()) session_->displays.noDisplayWarningIssued = false;
    // Compared by persistentIdentifier, not by id: a display whose id went from 2 to 5 still
    // counts as present.
    const bool startPresent = std::any_of(displays.begin(), displays.end(), [&](const DisplayDescriptor& display) {
        return display.persistentIdentifier == startDisplay.persistentIdentifier;
    });

    if (session_->content.captureLockTarget) {
        if (const auto* locked = std::get_if<DisplayDescriptor>(&*session_->content.captureLockTarget)) {
            // Copied out because the lock target in the session may be replaced or reset while the
            // call below is suspended.
            const DisplayDescriptor held = *locked;
            co_await evaluateCaptureLockedDisplay(held, displays, settings);
        } else {
            co_await evaluateCaptureLockedWindow(!startPresent, displays, pointerDisplay);
        }
        co_return;
    }

    // Makes filter requests in flight stale and freezes the picture before a replacement is
    // sought, whatever the mode. While the display stays missing each poll raises the number
    // again, but an unchanged state is not announced twice.
    if (!startPresent) {
        ++session_->content.contentRequestSequence;
        session_->content.pendingApplicationContent.reset();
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

    // A fixed display may be replaced by any connected one; the other modes are limited to allowed
    // displays. pointerCandidate is therefore empty both when the pointer is on no display and
    // when it is on one that is not allowed.
    const std::vector<DisplayDescriptor> candidates =
        settings.sourceMode == Mode::fixedDisplay ? displays : allowedDisplays(displays, settings);
    const auto pointerCandidate = withID(candidates, pointerDisplay ? std::optional<std::uint32_t>(pointerDisplay->id)
                                                                    : std::nullopt);

    // While the user has yet to choose, a poll only refreshes the offer and never switches by
    // itself. The display under the pointer is suggested first, then the main one.
    if (settings.sourceMode == Mode::fixedDisplay && session_->displays.fixedDisplayRecoveryPending) {
        const auto suggestion = pointerDisplay ? pointerDisplay : mainOrFirst(displays);
        publishFixedDisplayRecoveryUpdate(token, session_->displays.fixedDisplayRecoverySource.value_or(startDisplay), suggestion, displays);
        co_return;
    }

    // Every pointer-following switch waits a second after one that failed.
    auto holdOffAllows = [this] {
        // Permission also arms the delay, before the outcome is known; callers set it back to 0 on
        // success. A try at uptime 100.0 blocks others until 101.0, so a poll at 100.05 is
        // refused. Call it only directly before an attempt, or a switch that was never tried would
        // delay the next.
        const double uptime = HostClock::systemUptime();
        if (uptime < session_->displays.followSwitchRetryAfter) return false;
        session_->displays.followSwitchRetryAfter = uptime + 1.0;
        return true;
    };

    // Set once no display was left to follow. The switch is forced because the returning display
    // may carry the id activeDisplay still holds, and an unforced switch to that id is refused.
    // With no target yet, the decision below handles the continuing loss.
    if (settings.sourceMode == Mode::followMouse && session_->displays.followDisplayNeedsRebind) {
        const auto target = pointerCandidate ? pointerCandidate : mainOrFirst(candidates);
        if (target) {
            if (!holdOffAllows()) co_return;
            if (co_await switchDisplay(*target, true)) {
                session_->displays.followSwitchRetryAfter = 0;
                session_->displays.followDisplayNeedsRebind = false;
                warn("A display became available. Zentavo is continuing on " + target->name + ".");
            }
            co_return;
        }
    }

    // A missing start display is passed as an empty id, so the policy is not given an id that the
    // reading no longer supports.
    const auto decision = ActiveDisplayRecoveryPolicy::decision(
        settings.sourceMode, startPresent ? std::optional<std::uint32_t>(startDisplay.id) : std::nullopt, candidates,
        pointerCandidate);
    if (const auto* fallback = std::get_if<ActiveDisplayRecoveryPolicy::FollowFallback>(&decision)) {
        const DisplayDescriptor target = fallback->display;
        if (!holdOffAllows()) co_return;
        if (co_await switchDisplay(target, false)) {
            session_->displays.followSwitchRetryAfter = 0;
            session_->displays.followDisplayNeedsRebind = false;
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
            // No display is left at all: recovery starts without a suggestion and with an empty
            // list, and later polls fill in the offer when one appears.
            co_await beginFixedDisplayRecovery(token, startDisplay, std::nullopt, {});
            co_return;
        }
        // Lets a later poll take the rebind branch above as soon as a display can be used.
        session_->displays.followDisplayNeedsRebind = true;
        co_await applyExcludedDisplayBehavior(PrivacyReason::selectedDisplayDisconnected, true);
        if (!isCurrent(token)) co_return;
        // The loss is found again on each poll, so this flag limits the warning to one per outage.
        if (!session_->displays.noDisplayWarningIssued) {
            session_->displays.noDisplayWarningIssued = true;
            warn("The active display was disconnected and no replacement display is available.");
        }
        co_return;
    }
    // Unchanged.
    if (settings.sourceMode == Mode::fixedDisplay) co_return;
    // The pointer is on a display that may not be shown. A pointer on no display at all does not
    // count as excluded and falls through.
    if (pointerDisplay && !pointerCandidate) {
        co_await applyExcludedDisplayBehavior(PrivacyReason::excludedDisplay, true);
        co_return;
    }
    const auto showing = ActiveCaptureContentState::capturingDisplay(startDisplay.identity());
    // Something other than the start display is being shown, such as a privacy frame. Coming back
    // from excluded display 2 to display 1 needs a forced switch, since activeDisplay never
    // stopped being 1 and an unforced one would return at once.
    if (pointerCandidate && session_->content.activeContentState != showing) {
        if (co_await switchDisplay(*pointerCandidate, true)) session_->displays.followSwitchRetryAfter = 0;
        co_return;
    }
    auto tracker = session_->tracker;
    if (!tracker) co_return;
    // Named first (see the compiler note on coroutine temporaries in Actor.h).
    auto evaluation = tracker->evaluateSwitch(startDisplay.id, HostClock::systemUptime(), displays, pointer);
    const auto next = co_await std::move(evaluation);
    // The tracker is given every display, so its answer can be one that is not allowed; it must
    // also be among the candidates.
    if (!next || !withID(candidates, next->id)) co_return;
    if (!isCurrent(token)) co_return;
    // Asked last, after the tracker has named a usable display and the session is confirmed, so
    // that polls without a switch do not arm the delay.
    if (!holdOffAllows()) co_return;
    const DisplayDescriptor target = *next;
    // The tracker names a replacement at once when the captured display is missing from the
    // reading; the user is told about that loss all the same.
    if (co_await switchDisplay(target, false)) {
        session_->displays.followSwitchRetryAfter = 0;
        if (!startPresent) warn("The active display was disconnected. Zentavo is continuing on " + target.name + ".");
    }
}

// Moves capture to target and returns true only when the whole switch was completed and announced.
// False covers a refused request, a switch overtaken by another change and a failure; only a
// failure warns the user. Pass forceFilterUpdate to apply the filter again for the display already
// active.
asio::awaitable<bool> RecordingCoordinator::switchDisplay(DisplayDescriptor target, bool forceFilterUpdate) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const auto live = liveToken();
    // The epoch marker doubles as a lock: while one switch holds it, another is refused, not
    // queued.
    if (!live || session_->protection.displayTransitionEpoch || !session_->activeDisplay) co_return false;
    if (!forceFilterUpdate && session_->activeDisplay->id == target.id) co_return false;
    if (!session_->settings) co_return false;
    const Uuid token = *live;
    const RecordingSettings settings = *session_->settings;
    const std::uint64_t epoch = ++session_->protection.filterEpoch;
    session_->protection.displayTransitionEpoch = epoch;
    // The session's token and this switch's generation say whether the marker is still its own.
    struct ClearTransition {
        RecordingCoordinator* self;
        Uuid token;
        std::uint64_t epoch;
        // Runs on every way out of the coroutine, early returns and exceptions included, so no
        // exit has to release the marker by hand. If the session was replaced, its successor's
        // marker is left alone.
        ~ClearTransition() {
            if (self->isCurrent(token) && self->session_->protection.displayTransitionEpoch == epoch) {
                self->session_->protection.displayTransitionEpoch.reset();
            }
        }
    } clearTransition{this, token, epoch};
    // Tested again after the awaits. If the session was stopped or its phase changed meanwhile,
    // the switch gives up without touching the phase, which now belongs to whoever changed it.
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
        const auto pipeline = session_->pipeline;
        // The transition starts before the filter changes, so the pipeline is already prepared
        // when the source does.
        if (pipeline) co_await pipeline->beginDisplayTransition(settings.transitionStyle);
        // With protected applications configured, a mask for the target goes in before the filter
        // changes, because where they sit on the new display has not been worked out yet. The
        // refresh after the filter is applied follows it up.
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
        // Target was picked from an earlier reading, and its id alone would not show that it is
        // still the same display, so the persistent identifier goes along.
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
        // Each result other than applied becomes an exception, so a failure, a closed stream and a
        // discarded transition share the one path below that restores the phase and warns.
        if (applied == nullptr) {
            if (const auto* failed = std::get_if<TransitionFailed>(&result)) throw CaptureEngineError::filterUpdateFailed(failed->message);
            if (std::holds_alternative<TransitionRejectedClosed>(result)) throw CaptureEngineError::streamNotRunning();
            throw CaptureEngineError::transitionDiscarded();
        }
        const std::uint64_t generation = applied->output.generation;
        // Recorded only after the engine has applied the filter; a failed update leaves the
        // previous recipe and active display in place. Resetting maskWarningIssued allows a mask
        // warning for the new display.
        session_->content.lastAppliedFilterRecipe = recipe;
        session_->activeDisplay = target;
        session_->protection.maskWarningIssued = false;
        session_->protection.boundProcessIdentifiers = applied->output.protectedProcessIdentifiers;
        (void)co_await refreshProtectedApplicationMask(true, true);
        if (!protectedApplicationContextIsCurrent(token, target, epoch)) {
            RecordingSignposts::end("Display Switching", *signpost);
            co_return false;
        }
        diagnostics_->setCapturedDisplay(target, target.pixelSize, HostClock::now());
        // The source picture is released only after the mask refresh has finished and its context
        // was found current. Moving this up would let the new display be shown before its mask was
        // refreshed.
        if (pipeline) co_await pipeline->setVisualContentState(MediaVisualContentState::source(generation), HostClock::now());
        auto content = ActiveCaptureContentState::capturingDisplay(DisplayIdentity(target.persistentIdentifier, target.id));
        co_await setActiveContentState(std::move(content));
        if (!isCurrent(token)) {
            RecordingSignposts::end("Display Switching", *signpost);
            co_return false;
        }
        // The returned state is used instead of assuming recording, because a switch can also
        // start from a paused session, as it does in fixed display recovery.
        const RecordingState finished = stateMachine_->finishDisplaySwitch();
        RecordingSignposts::end("Display Switching", *signpost);
        // Marks the interval as ended, so an exception from the lines below does not end it a
        // second time in the failure path.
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
    // Reached only through the handler above, since every path that leaves the try block normally
    // returns. That is why failure can be dereferenced from here on.
    if (signpost) RecordingSignposts::end("Display Switching", *signpost);
    if (!isCurrent(token)) co_return false;
    // The exception may have come before the phase was entered, or the phase may have moved on
    // since; only a phase still at switchingDisplay is wound back.
    if (stateMachine_->state().phase == RecordingPhase::switchingDisplay) {
        try {
            // A state machine that refuses to finish is tolerated here, and the user is still
            // warned about the failed switch below.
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

// Pauses a recording session and asks for a replacement display. Called again during a recovery it
// only updates the offer, keeping the display that was lost first as the source.
asio::awaitable<void> RecordingCoordinator::beginFixedDisplayRecovery(Uuid token, DisplayDescriptor disconnected,
                                                                      std::optional<DisplayDescriptor> suggested,
                                                                      std::vector<DisplayDescriptor> available) {
    if (!isCurrent(token)) co_return;
    if (session_->displays.fixedDisplayRecoveryPending) {
        publishFixedDisplayRecoveryUpdate(token, session_->displays.fixedDisplayRecoverySource.value_or(disconnected), suggested, available);
        co_return;
    }
    // Set before the pause is awaited: a poll arriving during that wait then sees a recovery under
    // way and does not begin a second one. Clearing the topology makes sure the first offer is
    // sent.
    session_->displays.fixedDisplayRecoveryPending = true;
    session_->displays.fixedDisplayRecoverySource = disconnected;
    session_->displays.fixedDisplayRecoveryTopology.reset();
    // The phase as it is now, not as the poll read it before its waits: the user may have paused
    // meanwhile, and a session the user paused is neither paused again nor resumed by the
    // recovery. Only a pause this recovery made is undone by it.
    session_->displays.resumeAfterFixedDisplayRecovery = stateMachine_->state().phase == RecordingPhase::recording;
    if (session_->displays.resumeAfterFixedDisplayRecovery) {
        const bool pausedHere = co_await pauseOnActor();
        if (!isCurrent(token)) co_return;
        // If the pause did not take effect there is nothing for the recovery to undo. The flag is
        // withdrawn only while this same recovery is pending, so one begun in the meantime keeps
        // its own.
        if (!pausedHere && session_->displays.fixedDisplayRecoveryPending && session_->displays.fixedDisplayRecoverySource == disconnected) {
            session_->displays.resumeAfterFixedDisplayRecovery = false;
        }
    }
    // The user may have resolved the recovery or the phase may have changed during the pause. The
    // message below says the session is paused, so it is sent only when that is so.
    if (!isCurrent(token) || !session_->displays.fixedDisplayRecoveryPending || stateMachine_->state().phase != RecordingPhase::paused) {
        co_return;
    }
    warn("The fixed display was disconnected. The session is paused; choose a replacement display to continue.");
    publishFixedDisplayRecoveryUpdate(token, disconnected, suggested, available);
}

// Sends an offer only when the set of available displays has changed, since polls repeat it. Ids
// are sorted first, so readings of 3, 1 and 1, 3 count as equal. A new suggestion alone sends
// nothing. An empty list differs from a topology not yet set, so it is still offered once.
void RecordingCoordinator::publishFixedDisplayRecoveryUpdate(const Uuid& token, const DisplayDescriptor& disconnected,
                                                             const std::optional<DisplayDescriptor>& suggested,
                                                             const std::vector<DisplayDescriptor>& available) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!isCurrent(token) || !session_->displays.fixedDisplayRecoveryPending) return;
    std::vector<std::uint32_t> ids;
    for (const auto& display : available) ids.push_back(display.id);
    std::sort(ids.begin(), ids.end());
    if (session_->displays.fixedDisplayRecoveryTopology == ids) return;
    session_->displays.fixedDisplayRecoveryTopology = ids;
    // The suggestion is looked up in the offered list, so one that is not available is sent as
    // empty.
    send(RecordingCoordinatorEvent::FixedDisplayRecoveryRequired{
        disconnected, withID(available, suggested ? std::optional<std::uint32_t>(suggested->id) : std::nullopt), available});
}

asio::awaitable<bool> RecordingCoordinator::recoverFixedDisplay(std::uint32_t displayID) {
    // The operation holds this reference, so the coordinator stays alive until the work on the
    // actor is done.
    auto self = shared_from_this();
    auto operation = [self, displayID] { return self->recoverFixedDisplayOnActor(displayID); };
    co_return co_await call(std::move(operation));
}

// Reads the displays afresh because the chosen id comes from an earlier offer and may be gone.
// Every refusal returns false with the recovery still pending, so the user can choose again.
asio::awaitable<bool> RecordingCoordinator::recoverFixedDisplayOnActor(std::uint32_t displayID) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const std::vector<DisplayDescriptor> displays = co_await readDisplays();
    if (!liveToken() || !session_->displays.fixedDisplayRecoveryPending) co_return false;
    if (!session_->settings || session_->settings->sourceMode != Mode::fixedDisplay) co_return false;
    const auto chosen = withID(displays, displayID);
    if (!chosen) co_return false;
    // Forced because the chosen display may be the very one that was lost and has come back, with
    // an id still equal to the active one.
    if (!co_await switchDisplay(*chosen, true)) co_return false;
    // Cleared only after the switch succeeded; from here polls follow the ordinary rules again.
    session_->displays.fixedDisplayRecoveryPending = false;
    session_->displays.fixedDisplayRecoverySource.reset();
    session_->displays.fixedDisplayRecoveryTopology.reset();
    // The session's settings now name the replacement, so they agree with the display being
    // captured.
    if (session_->settings) {
        session_->settings->fixedDisplayID = chosen->id;
        session_->settings->fixedDisplaySelection = PersistedDisplaySelection(*chosen, true);
    }
    send(RecordingCoordinatorEvent::FixedDisplayRecoveryResolved{*chosen});
    // Resumes only what the recovery itself paused. The flag is cleared before the await, so it
    // cannot trigger a second resume, and listeners are told of the resolution first.
    if (session_->displays.resumeAfterFixedDisplayRecovery) {
        session_->displays.resumeAfterFixedDisplayRecovery = false;
        co_await resumeOnActor();
    }
    co_return true;
}

}  // namespace zentavo::core
