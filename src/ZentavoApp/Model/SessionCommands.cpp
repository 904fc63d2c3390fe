/*
 * Turns the user's session commands into calls on the coordinator. Each command begins on the main
 * actor and, apart from the stop before quitting, returns at once and leaves the waiting to a
 * spawned coroutine. A start suspends the previews, reads the environment again, prepares the live
 * window and the relay where the mode needs them, and only then calls the coordinator. Coroutines
 * keep their own copies of the lifetime token and the shared pointers, and test the token after a
 * wait before they touch members again.
 */
#include "ZentavoApp/Model/SessionCommands.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Error.h"

#include <chrono>
#include <limits>

namespace zentavo::app {

using core::RecordingPhase;
using core::RecordingSessionMode;

// A start may still be waiting when its owner goes, so it is cancelled here; the lifetime checks
// in runStart cover a resumption after that.
SessionCommands::~SessionCommands() {
    if (startRecordingTask_) startRecordingTask_->cancel();
}

// Ignored while an earlier start is still running or readiness refuses, so a double click yields
// one start.
void SessionCommands::startSession() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (isRunning(startRecordingTask_) || !c_.readiness.canStart()) return;
    const RecordingSessionMode mode = c_.session.selectedSessionMode_;  // a later change of the picker does not count
    // Raised before the task is spawned, so the interface shows the start at once; finishStart in
    // runStart lowers it again.
    c_.session.publish(c_.session.isStartingSession_, true);
    const ModelLifetime lifetime = c_.lifetime;
    auto body = [this, lifetime, mode]() -> asio::awaitable<void> {
        if (isAlive(lifetime)) co_await runStart(mode);
    };
    startRecordingTask_ = spawnOnMain(std::move(body));
}

// Readiness is tested again here because the waits and the refresh can change what startSession
// saw. A path that ends with the model still alive calls finishStart; a path that finds it gone
// returns without touching members.
asio::awaitable<void> SessionCommands::runStart(RecordingSessionMode mode) {
    // The copy lives in the coroutine frame, so it can still be asked after this object and its
    // context are destroyed.
    const ModelLifetime lifetime = c_.lifetime;
    const auto alive = [&lifetime] { return isAlive(lifetime); };
    const auto finishStart = [this] {
        startRecordingTask_.reset();
        c_.session.publish(c_.session.isStartingSession_, false);
    };
    auto previews = c_.sourcePreviews;
    auto coordinator = c_.coordinator;
    if (previews) co_await previews->suspendForSession();
    if (!alive()) co_return;
    co_await c_.refreshEnvironment();
    if (!alive()) co_return;
    // The fresh reading may show, for example, that a display has gone since the click. No session
    // follows then, so the previews suspended above must be resumed here.
    if (const auto reason = c_.readiness.startDisabledReason()) {
        presentError(*reason);
        if (previews) previews->resumeAfterSession();
        finishStart();
        co_return;
    }
    // What the previous session left behind is cleared before the coordinator starts and its
    // events for the new one arrive.
    c_.session.resetElapsed();
    c_.session.mediaTimelineHasStarted_ = false;
    c_.session.publish(c_.session.activeSessionMode_, std::optional(mode));

    std::optional<core::LiveOutputDestination> liveOutput;
    std::optional<core::LiveAudioOutputDestination> liveAudioOutput;
    if (mode == RecordingSessionMode::record) {
        c_.applyWindowSharing(WindowSharingType::readOnly);
    } else {
        // Zero is the value before any live session, so the count wraps to 1: the first live
        // session gets 1, and the one after the largest 64-bit value gets 1 again. Sessions that
        // only record leave it unchanged.
        liveOutputEpoch_ =
            liveOutputEpoch_ == std::numeric_limits<std::uint64_t>::max() ? 1 : liveOutputEpoch_ + 1;
        const std::uint64_t epoch = liveOutputEpoch_;
        auto liveWindow = c_.liveOutputController;
        if (liveWindow) {
            // The window learns the epoch before its sink is handed out, and the destination below
            // carries the same number, so both sides agree on the session.
            co_await liveWindow->beginSession(epoch);
            if (!alive()) co_return;
        }
        c_.liveShare.publish(c_.liveShare.isLiveOutputWindowVisible_, true);
        c_.applyWindowSharing(WindowSharingType::none);
        if (liveWindow) {
            // The barriers hold the window weakly, so a coordinator that keeps them does not keep
            // the window alive. If the window is gone, a barrier finishes without doing anything.
            const std::weak_ptr<LiveOutputWindowControlling> weakWindow = liveWindow;
            core::LiveOutputDestination destination;
            destination.sink = liveWindow->sink();
            destination.epoch = epoch;
            // The coordinator calls the barriers from its own actor; each hops to the main actor.
            destination.pauseBarrier = [weakWindow]() -> asio::awaitable<void> {
                auto op = [weakWindow]() -> asio::awaitable<void> {
                    if (auto window = weakWindow.lock()) co_await window->presentPaused();
                };
                co_await MainActor::shared().call(std::move(op));
            };
            destination.resumeBarrier = [weakWindow](RationalTime notBefore) -> asio::awaitable<void> {
                auto op = [weakWindow, notBefore]() -> asio::awaitable<void> {
                    if (auto window = weakWindow.lock()) co_await window->presentResuming(notBefore);
                };
                co_await MainActor::shared().call(std::move(op));
            };
            // A message means the session failed and is shown as such; no message means an
            // ordinary end.
            destination.terminalBarrier = [weakWindow](std::optional<std::string> message) -> asio::awaitable<void> {
                auto op = [weakWindow, message]() -> asio::awaitable<void> {
                    auto window = weakWindow.lock();
                    if (!window) co_return;
                    if (message) {
                        co_await window->presentFailure(*message);
                    } else {
                        co_await window->presentEnded();
                    }
                };
                co_await MainActor::shared().call(std::move(op));
            };
            liveOutput = std::move(destination);
        }
        if (c_.sources.settings().liveAudioRelayEnabled && c_.discordAudioRelayController) {
            // C++ forbids co_await inside a catch block, so the failure is kept as text and the
            // clean-up that has to wait runs after the handlers.
            std::optional<std::string> relayFailure;
            // The relay's sink and stream start off the GUI thread; the window answers meanwhile.
            auto relay = c_.discordAudioRelayController;
            try {
                liveAudioOutput = co_await relay->prepareSession();
            } catch (const Error& error) {
                relayFailure = error.message();
            } catch (const std::exception& error) {
                relayFailure = error.what();
            }
            if (!alive()) co_return;
            // Takes back what this start has already published: the visible live window, the
            // active mode and the window sharing. Without that the interface would go on showing a
            // session that never reached the coordinator.
            if (relayFailure) {
                if (liveWindow) {
                    co_await liveWindow->presentEnded();
                    if (!alive()) co_return;
                }
                c_.liveShare.publish(c_.liveShare.isLiveOutputWindowVisible_, false);
                c_.session.publish(c_.session.activeSessionMode_, std::optional<RecordingSessionMode>());
                c_.applyWindowSharing(WindowSharingType::readOnly);
                if (previews) previews->resumeAfterSession();
                presentError(*relayFailure + " Disable Experimental Discord Audio Relay to continue with video only.");
                finishStart();
                co_return;
            }
        }
    }
    // The settings are read at this point, after the waits, whereas the mode was fixed at the
    // click. Both destinations stay empty for a session that only records.
    co_await coordinator->start(c_.sources.settings(), mode, std::move(liveOutput), std::move(liveAudioOutput));
    if (!alive()) co_return;
    finishStart();
}

// The coroutine captures the coordinator alone, so the stop still goes through if this object is
// destroyed meanwhile.
void SessionCommands::stopSession() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    auto coordinator = c_.coordinator;
    spawnOnMain([coordinator]() -> asio::awaitable<void> { co_await coordinator->stop(); });
}

// The phase is read when the coroutine runs, not at the click. Phases other than paused and
// recording, such as switchingDisplay, make the command do nothing.
void SessionCommands::pauseOrResume() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const ModelLifetime lifetime = c_.lifetime;
    auto coordinator = c_.coordinator;
    spawnOnMain([this, lifetime, coordinator]() -> asio::awaitable<void> {
        if (!isAlive(lifetime)) co_return;
        const RecordingPhase phase = c_.session.recordingState_.phase;
        if (phase == RecordingPhase::paused) {
            // While a lost display awaits its replacement, resuming is refused;
            // continueFixedDisplayRecovery is the way on.
            if (c_.session.fixedDisplayRecovery_) {
                presentError("Choose a replacement display before resuming the session.");
                co_return;
            }
            co_await coordinator->resume();
        } else if (phase == RecordingPhase::recording) {
            co_await coordinator->pause();
        }
    });
}

void SessionCommands::toggleCaptureLock() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const ModelLifetime lifetime = c_.lifetime;
    auto coordinator = c_.coordinator;
    spawnOnMain([this, lifetime, coordinator]() -> asio::awaitable<void> {
        // The lock state shown is the coordinator's answer, not a local flip, so the two cannot
        // drift apart here.
        const core::CaptureLockState state = co_await coordinator->toggleCaptureLock();
        if (isAlive(lifetime)) c_.session.publish(c_.session.captureLockState_, state);
    });
}

void SessionCommands::continueFixedDisplayRecovery() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const auto& recovery = c_.session.fixedDisplayRecovery_;
    if (!recovery || !recovery->selectedDisplayID) return;
    // Copied now, because the recovery entry may change or vanish while the coordinator works.
    const std::uint32_t displayID = *recovery->selectedDisplayID;
    const ModelLifetime lifetime = c_.lifetime;
    auto coordinator = c_.coordinator;
    spawnOnMain([this, lifetime, coordinator, displayID]() -> asio::awaitable<void> {
        const bool recovered = co_await coordinator->recoverFixedDisplay(displayID);
        if (!isAlive(lifetime)) co_return;
        if (recovered) {
            // Written even though the session is active: the source-selection command would
            // drop it, and the next start would go back to the lost display.
            c_.sourceChoices.writeFixedDisplay(displayID);
        } else {
            presentError(
                "Zentavo could not continue on the selected display. Recheck the connected displays and try again.");
            co_await c_.refreshEnvironment();
        }
    });
}

// Asks for the stop, then polls the phase until it is idle, completed or failed. A failed session
// counts as ended too, since nothing is left to wait for.
asio::awaitable<bool> SessionCommands::stopForTermination() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const ModelLifetime lifetime = c_.lifetime;
    auto coordinator = c_.coordinator;
    const std::chrono::milliseconds timeout = terminationTimeout_;
    co_await coordinator->stop();
    // The steady clock keeps the limit independent of changes to the system time. With 30,000 ms
    // and a pause of 50 ms, there are at most about 600 polls.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const core::RecordingState state = co_await coordinator->currentState();
        if (state.phase == RecordingPhase::idle || state.phase == RecordingPhase::completed ||
            state.phase == RecordingPhase::failed) {
            co_return true;
        }
        // A cancelled sleep does not end the wait; only the phase or the deadline does.
        try {
            co_await sleep(std::chrono::milliseconds(50));
        } catch (const CancellationError&) {
        }
    }
    if (!isAlive(lifetime)) co_return false;
    presentError(c_.session.recordsToDisk()
                     ? "Zentavo is still finalizing the recording. Quit was cancelled to protect the file."
                     : "Zentavo is still ending the live share. Quit was cancelled so the shared output can close "
                       "safely.");
    co_return false;
}

}  // namespace zentavo::app
