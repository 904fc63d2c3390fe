// Pause, resume, stop and the end of every session: the live outputs, the engine, the
// pipeline, the finished file and the failure handlers.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Error.h"
#include "Foundation/Formatting/NumberFormatting.h"
#include "Foundation/Time/Date.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Media/MediaPipelineError.h"
#include "ZentavoCore/Media/MediaWriterError.h"
#include "ZentavoCore/Recording/OutputFileError.h"
#include "ZentavoCore/Settings/RecordingStateError.h"

#include <chrono>
#include <exception>
#include <utility>

namespace zentavo::core {

namespace {

// Longer than any pause the capture makes between two frames, even on a loaded machine.
constexpr double videoSilenceWarningSeconds = 2.0;

// Adds a sentence to a failure text. A system error's text ends without a full stop ("No space
// left on device"), so the text is ended first rather than run on into the next sentence.
std::string withSentence(std::string text, const std::string& sentence) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    if (text.empty()) return sentence;
    const bool ended = text.back() == '.' || text.back() == '!' || text.back() == '?' ||
                       text.ends_with("\u2026") || text.ends_with(".\u201d") || text.ends_with(".\"");
    return text + (ended ? " " : ". ") + sentence;
}

bool isActivePhase(RecordingPhase phase) {
    return phase == RecordingPhase::preparing || phase == RecordingPhase::recording ||
           phase == RecordingPhase::paused || phase == RecordingPhase::switchingDisplay;
}

}  // namespace

// --- pause and resume

asio::awaitable<void> RecordingCoordinator::pause() {
    auto self = shared_from_this();
    auto operation = [self] { return self->pauseOnActor(); };
    co_await call(std::move(operation));
}

asio::awaitable<bool> RecordingCoordinator::pauseOnActor() {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const auto live = liveToken();
    if (!live) co_return false;
    const Uuid token = *live;
    RecordingState paused;
    try {
        paused = stateMachine_->transition(RecordingPhase::paused);
    } catch (const RecordingStateError& error) {
        warn(error.message());
        co_return false;
    }
    // From here on the session is paused by this call, whatever happens to the rest of it.
    if (!isCurrent(token)) co_return true;
    // Both read before the first is awaited: a stop clearing the fields meanwhile must not
    // keep the audio output from pausing after the video output did.
    const auto videoBarrier = session_->videoBarriers.pause;
    const auto audioBarrier = session_->audioBarriers.pause;
    if (videoBarrier) co_await videoBarrier();
    if (audioBarrier) co_await audioBarrier();
    if (!isCurrent(token)) co_return true;
    if (auto pipeline = session_->pipeline) co_await pipeline->pause(HostClock::now());
    if (!isCurrent(token) || stateMachine_->state().phase != RecordingPhase::paused) co_return true;
    diagnostics_->setState(RecordingPhase::paused);
    if (!isCurrent(token) || stateMachine_->state().phase != RecordingPhase::paused) co_return true;
    send(RecordingCoordinatorEvent::StateChanged{paused});
    co_return true;
}

asio::awaitable<void> RecordingCoordinator::resume() {
    auto self = shared_from_this();
    auto operation = [self] { return self->resumeOnActor(); };
    co_await call(std::move(operation));
}

asio::awaitable<void> RecordingCoordinator::resumeOnActor() {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const auto live = liveToken();
    if (!live) co_return;
    const Uuid token = *live;
    if (session_->displays.fixedDisplayRecoveryPending) {
        warn("Choose a replacement display before resuming the session.");
        co_return;
    }
    RecordingState recording;
    try {
        recording = stateMachine_->transition(RecordingPhase::recording);
    } catch (const RecordingStateError& error) {
        warn(error.message());
        co_return;
    }
    if (!isCurrent(token)) co_return;
    // One time for both barriers and the pipeline, so the live outputs and the file resume
    // on the same instant.
    const RationalTime at = HostClock::now();
    const auto videoBarrier = session_->videoBarriers.resume;
    const auto audioBarrier = session_->audioBarriers.resume;
    if (videoBarrier) co_await videoBarrier(at);
    if (audioBarrier) co_await audioBarrier(at);
    if (!isCurrent(token)) co_return;
    if (auto pipeline = session_->pipeline) co_await pipeline->resume(at);
    if (!isCurrent(token) || stateMachine_->state().phase != RecordingPhase::recording) co_return;
    diagnostics_->setState(RecordingPhase::recording);
    if (!isCurrent(token) || stateMachine_->state().phase != RecordingPhase::recording) co_return;
    send(RecordingCoordinatorEvent::StateChanged{recording});
}

// --- reset and audio

asio::awaitable<void> RecordingCoordinator::resetToIdle() {
    auto self = shared_from_this();
    auto operation = [self] { return self->resetToIdleOnActor(); };
    co_await call(std::move(operation));
}

asio::awaitable<void> RecordingCoordinator::resetToIdleOnActor() {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    // A live session (or one being torn down) is never sent to idle behind its back: the state
    // machine would allow stopping -> idle in the middle of a stop.
    if (session_) {
        warn(RecordingStateError::illegalTransition(stateMachine_->state().phase, RecordingPhase::idle).message());
        co_return;
    }
    try {
        const RecordingState idle = stateMachine_->transition(RecordingPhase::idle);
        send(RecordingCoordinatorEvent::StateChanged{idle});
    } catch (const RecordingStateError& error) {
        warn(error.message());
    }
    co_return;
}

asio::awaitable<void> RecordingCoordinator::updateAudioSettings(float systemGain, float microphoneGain,
                                                                bool microphoneMuted) {
    auto self = shared_from_this();
    auto operation = [self, systemGain, microphoneGain, microphoneMuted]() -> asio::awaitable<void> {
        if (!self->session_) co_return;
        if (auto& settings = self->session_->settings) {
            settings->systemAudioGain = systemGain;
            settings->microphoneGain = microphoneGain;
            settings->microphoneMuted = microphoneMuted;
        }
        if (auto pipeline = self->session_->pipeline) {
            co_await pipeline->updateAudioSettings(systemGain, microphoneGain, microphoneMuted);
        }
    };
    co_await call(std::move(operation));
}

// --- stop

asio::awaitable<void> RecordingCoordinator::stop() {
    auto self = shared_from_this();
    auto operation = [self] { return self->stopInternal(std::nullopt); };
    co_await call(std::move(operation));
}

namespace {

// A source that hands over long blocks (a generator, some devices and network sources deliver
// two seconds at once) still holds the sound of the moments before the stop. The capture runs on
// until every source has delivered up to the stop, nothing after it reaching the file, but no
// longer than such a block and its delivery take.
constexpr auto undeliveredSoundAllowance = std::chrono::milliseconds(2500);
constexpr auto undeliveredSoundPoll = std::chrono::milliseconds(20);

}  // namespace

asio::awaitable<void> RecordingCoordinator::awaitUndeliveredSound(std::shared_ptr<MediaPipeline> pipeline, RationalTime end) {
    co_await pipeline->endRecordingAt(end);
    const auto giveUp = std::chrono::steady_clock::now() + undeliveredSoundAllowance;
    try {
        while (!co_await pipeline->soundDeliveredThrough(end) && std::chrono::steady_clock::now() < giveUp) {
            co_await sleep(undeliveredSoundPoll);
        }
    } catch (const CancellationError&) {
        // The stop goes on with what has come.
    }
}

asio::awaitable<void> RecordingCoordinator::stopInternal(std::optional<FailureText> failure) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const RecordingState current = stateMachine_->state();
    if (session_ && !session_->token) co_return;  // a teardown is under way and finishes by itself
    if (!session_) {
        if (!isActivePhase(current.phase)) co_return;
        // A phase left active without a session is still taken to rest; the empty session
        // keeps starts out until that is done.
        session_.emplace();
    }
    // Held across the waits below: only the teardown that emptied the token ends the session.
    Session& session = *session_;
    session.token.reset();
    const auto videoTerminal = std::exchange(session.videoBarriers, {}).terminal;
    const auto audioTerminal = std::exchange(session.audioBarriers, {}).terminal;
    std::optional<std::string> failureMessage;
    std::optional<std::string> liveAudienceMessage;
    if (failure) {
        failureMessage = failure->message;
        liveAudienceMessage = failure->liveAudience;
    }

    if (!isActivePhase(current.phase)) {
        if (videoTerminal) co_await videoTerminal(liveAudienceMessage);
        if (audioTerminal) co_await audioTerminal(failureMessage);
        co_await endLiveOutputDestinationIfNeeded(session);
        co_await endLiveAudioOutputDestinationIfNeeded(session);
        session_.reset();
        co_return;
    }

    // The live window is seen by the meeting; the relay's state by the user alone.
    if (videoTerminal) co_await videoTerminal(liveAudienceMessage);
    if (audioTerminal) co_await audioTerminal(failureMessage);
    co_await cancelMonitors();
    resetContentTrackingState();

    try {
        const RecordingState stopping = stateMachine_->transition(RecordingPhase::stopping, failureMessage);
        diagnostics_->setState(RecordingPhase::stopping);
        send(RecordingCoordinatorEvent::StateChanged{stopping, liveAudienceMessage});
    } catch (const RecordingStateError& error) {
        warn(error.message());
    }

    auto engine = captureEngine_;
    if (auto snapshot = co_await engine->captureTransitionSnapshot()) {
        diagnostics_->setFilterTransitionSnapshot(*snapshot);
    }
    co_await endLiveOutputDestinationIfNeeded(session);
    co_await endLiveAudioOutputDestinationIfNeeded(session);

    if (!failure && session.pipeline && recordsToDisk(session.mode)) {
        session.recordingEnd = HostClock::now();
        co_await awaitUndeliveredSound(session.pipeline, *session.recordingEnd);
    }
    // The guards outlive the capture until the file is finished: what they admitted is written,
    // and a launch reported meanwhile still refuses it.
    const std::shared_ptr<const void> admittedSamples = co_await engine->retainSampleGuards();
    std::optional<std::string> engineError;
    try {
        co_await engine->stop();
    } catch (...) {
        engineError = errorMessage(std::current_exception());
    }
    if (engineError) {
        diagnostics_->captureError(*engineError);
        const bool records = recordsToDisk(session.mode);
        warn(records ? "Capture stopped with an error; saved media will still be finalized."
                     : "Live capture stopped with an error.");
    }

    if (!session.pipeline) {
        try {
            const RecordingState idle = stateMachine_->transition(RecordingPhase::idle);
            diagnostics_->setState(RecordingPhase::idle);
            send(RecordingCoordinatorEvent::StateChanged{idle});
        } catch (const RecordingStateError&) {
        }
        session_.reset();
        co_return;
    }
    co_await finishSession(std::move(failureMessage));
    session_.reset();
}

asio::awaitable<void> RecordingCoordinator::finishSession(std::optional<std::string> failureMessage) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    // The stop that called it holds the session until it returns.
    const Session& session = *session_;
    const auto pipeline = session.pipeline;
    std::exception_ptr failure;
    std::optional<std::filesystem::path> outputURL;
    try {
        const RecordingState finalizing = stateMachine_->transition(RecordingPhase::finalizing, failureMessage);
        diagnostics_->setState(RecordingPhase::finalizing);
        send(RecordingCoordinatorEvent::StateChanged{finalizing});
        if (!session.settings) throw MediaWriterError(MediaWriterError::NoVideoFrames{});
        const RecordingSettings settings = *session.settings;
        const RecordingSessionMode mode = session.mode;
        const RationalTime stoppedAt = session.recordingEnd.value_or(HostClock::now());
        co_await pipeline->finish(stoppedAt);
        if (recordsToDisk(mode)) {
            // The capture delivers a frame in every interval, a repeat when nothing changed; a
            // long silence before the stop means it stalled, and the file holds the picture
            // from there: worth telling, never a failure.
            const MediaPipelineOutputSnapshot output = co_await pipeline->outputSnapshot();
            if (output.lastVideoSampleTime && (stoppedAt - *output.lastVideoSampleTime).seconds() > videoSilenceWarningSeconds) {
                send(RecordingCoordinatorEvent::Warning{formatString(
                    "Video stopped arriving %.1f seconds before the recording ended; the recording holds its last "
                    "picture from there.",
                    (stoppedAt - *output.lastVideoSampleTime).seconds())});
            }
        }
        if (recordsToDisk(mode)) {
            if (!pipeline->temporaryURL()) throw MediaWriterError(MediaWriterError::NoVideoFrames{});
            // Validation and a move that never replaces a file and survives another file
            // system; on any failure the recording stays in the incomplete folder.
            auto manager = outputManager_;
            outputURL = co_await manager->finalize(*pipeline->temporaryURL(), settings, pipeline->canvasSize(), Date::now());
        }
        const RecordingState completed = stateMachine_->transition(RecordingPhase::completed, failureMessage, outputURL);
        diagnostics_->setState(RecordingPhase::completed);
        send(RecordingCoordinatorEvent::StateChanged{completed});
        if (outputURL) {
            send(RecordingCoordinatorEvent::Completed{*outputURL});
        } else {
            send(RecordingCoordinatorEvent::LiveShareCompleted{});
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    std::string message = errorMessage(failure);
    std::optional<std::filesystem::path> kept;
    bool noSourceFrames = false;
    try {
        std::rethrow_exception(failure);
    } catch (const MediaPipelineError& error) {
        noSourceFrames = error.errorCase() == MediaPipelineError::Case::noSourceFrames;
    } catch (...) {
    }
    if (!noSourceFrames) kept = pipeline->temporaryURL();
    if (noSourceFrames) {
        // Whatever the capture delivered while the session showed a substitute is in the file,
        // so an empty session is one the capture gave nothing to record: say which way.
        const MediaPipelineOutputSnapshot output = co_await pipeline->outputSnapshot();
        message = withSentence(std::move(message),
                               output.lastVideoSampleTime
                                   ? "The session was stopped while it was still waiting for the chosen content to appear."
                                   : "The screen capture delivered no picture before the session was stopped.");
    }
    // Whatever failed, the user is told where the recorded data is.
    std::error_code existsError;
    if (kept && std::filesystem::exists(*kept, existsError) && message.find(kept->string()) == std::string::npos) {
        message = withSentence(std::move(message), "Recoverable data remains at " + kept->string() + ".");
    }
    RecordingDiagnostics::logger().error("The session ended without a saved recording: " + message);
    const RecordingState failed = stateMachine_->fail(message, kept);
    diagnostics_->setState(RecordingPhase::failed);
    // The live window names the failure without the paths the message carries.
    send(RecordingCoordinatorEvent::StateChanged{failed, liveAudienceText(failure)});
}

// --- failure handlers

asio::awaitable<void> RecordingCoordinator::handleCaptureFailure(std::string message) {
    if (!isActivePhase(stateMachine_->state().phase)) co_return;
    diagnostics_->captureError(message);
    // The capture's own text may name anything; the live window names only what stopped.
    std::optional<FailureText> reason(
        FailureText{"The screen capture stopped unexpectedly: " + message, "The screen capture stopped unexpectedly."});
    co_await stopInternal(std::move(reason));
}

asio::awaitable<void> RecordingCoordinator::handlePipelineFailure(std::string message) {
    if (!isActivePhase(stateMachine_->state().phase)) co_return;
    std::optional<FailureText> reason(FailureText{"Media pipeline failure: " + message, "Media pipeline failure."});
    co_await stopInternal(std::move(reason));
}

asio::awaitable<void> RecordingCoordinator::handleLiveAudioFailure(std::string message) {
    const auto token = liveToken();
    if (!token || !session_->liveAudioOutput) co_return;
    const auto terminal = std::exchange(session_->audioBarriers, {}).terminal;
    if (terminal) co_await terminal(message);
    // A stop that began meanwhile ends the relay's output together with the rest.
    if (!isCurrent(*token)) co_return;
    co_await endLiveAudioOutputDestinationIfNeeded(*session_);
    warn("Discord Audio Relay stopped, but video and local recording can continue: " + message);
}

}  // namespace zentavo::core
