/*
 * Drives one capture session into a movie file, live outputs, or both. Public calls move to the
 * actor; the Locked bodies also take operationLock_, so one that is suspended at a co_await is not
 * interleaved with another. Samples enter through processLocked and are routed by type, while
 * pause, resume and content changes steer the shared timeline and the mixers. The first fatal
 * error ends the live epochs and makes later samples be dropped. The file is settled by
 * finishLocked or cancelLocked.
 */
#include "Foundation/Error.h"
#include "ZentavoCore/Media/MediaPipeline.h"

#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Capture/CaptureHandlers.h"
#include "ZentavoCore/Media/MediaPipelineError.h"

#include <algorithm>

namespace zentavo::core {

namespace {

RealtimeAudioMixer liveMixerFor(RecordingSettings settings) {
    // The relay carries the session's system audio only, never the microphone.
    settings.capturesSystemAudio = true;
    settings.capturesMicrophone = false;
    settings.microphoneMuted = true;
    return RealtimeAudioMixer(settings);
}

RealtimeAudioMixer recordingMixerFor(const RecordingSettings& settings) {
    RealtimeAudioMixer mixer(settings);
    // Only the recording mixer gets this limit; liveMixerFor leaves the mixer's own default in
    // place.
    mixer.maximumHoldFrames = RealtimeAudioMixer::recordingHoldFrames;
    return mixer;
}

float clampedGain(float gain) {
    // Negative and NaN gains become 0, and the range [0, 2] matches the one AudioMath::mix
    // enforces.
    if (!(gain > 0)) {
        return 0;
    }
    return std::min(gain, 2.0F);
}

MediaPipeline::MixerControls controlsOf(const RealtimeAudioMixer& mixer) {
    return {mixer.systemGain, mixer.microphoneGain, mixer.microphoneMuted, mixer.systemTransientlyMuted,
            mixer.microphoneTransientlyMuted};
}

}  // namespace

std::shared_ptr<MediaPipeline> MediaPipeline::make(Configuration configuration) {
    return std::make_shared<MediaPipeline>(Passkey{}, std::move(configuration));
}

// Members are initialised in the order the class declares them, not the order written here, and
// some depend on it: canvasSize_ has to come before compositor_, and mixer_ reads
// configuration.settings before settings_ moves it away. For the same reason the body uses
// settings_ and no longer the configuration.
MediaPipeline::MediaPipeline(Passkey, Configuration configuration)
    : Actor(mediaExecutor()),
      temporaryURL_(std::move(configuration.temporaryURL)),
      canvasSize_(configuration.canvasSize),
      recordingEnabled_(temporaryURL_.has_value()),
      liveOutputEnabled_(configuration.liveOutput.has_value()),
      compositor_(canvasSize_, videoWatermarkLogo(configuration.topDonorWatermark)),
      mixer_(recordingMixerFor(configuration.settings)),
      liveOutput_(std::move(configuration.liveOutput)),
      liveAudioOutput_(std::move(configuration.liveAudioOutput)),
      diagnostics_(configuration.diagnostics ? std::move(configuration.diagnostics)
                                             : std::make_shared<RecordingDiagnostics>()),
      sourceFrameAcceptedHandler_(std::move(configuration.sourceFrameAcceptedHandler)),
      fatalErrorHandler_(std::move(configuration.fatalErrorHandler)),
      clock_(configuration.clock ? std::move(configuration.clock) : std::function<RationalTime()>(&HostClock::now)),
      settings_(std::move(configuration.settings)) {
    timeline_.pauseFramesPerSecond = framesPerSecond();
    if (liveAudioOutput_) {
        liveAudioMixer_.emplace(liveMixerFor(settings_));
    }
    // Without a URL there is no writer, and a null writer_ is how finishLocked recognises a
    // session that only feeds live outputs.
    if (temporaryURL_) {
        writer_ = std::make_unique<MediaWriter>(*temporaryURL_, canvasSize_, settings_);
    }
}

MediaPipeline::~MediaPipeline() {
    // The ticking tasks would otherwise keep waking up for a pipeline that no longer exists.
    cancelSyntheticCadence();
    cancelPictureHold();
}

// Entry points: each runs its body on the actor; the body takes the operation lock.

asio::awaitable<void> MediaPipeline::process(CapturedSample sample) {
    return enter(*this, &MediaPipeline::processLocked, std::move(sample));
}

asio::awaitable<void> MediaPipeline::pause(RationalTime at) { return enter(*this, &MediaPipeline::pauseLocked, at); }

asio::awaitable<void> MediaPipeline::resume(RationalTime at) { return enter(*this, &MediaPipeline::resumeLocked, at); }

asio::awaitable<void> MediaPipeline::beginDisplayTransition(RecordingSettings::TransitionStyle style) {
    return enter(*this, &MediaPipeline::beginDisplayTransitionLocked, style);
}

asio::awaitable<void> MediaPipeline::setVisualContentState(MediaVisualContentState state, RationalTime at) {
    return enter(*this, &MediaPipeline::setVisualContentStateLocked, std::move(state), at);
}

asio::awaitable<void> MediaPipeline::setExcludedContentAudioActive(bool active) {
    return enter(*this, &MediaPipeline::setExcludedContentAudioActiveLocked, active);
}

asio::awaitable<void> MediaPipeline::updateAudioSettings(float systemGain, float microphoneGain, bool microphoneMuted) {
    return enter(*this, &MediaPipeline::updateAudioSettingsLocked, systemGain, microphoneGain, microphoneMuted);
}

asio::awaitable<MediaPipelineOutputSnapshot> MediaPipeline::outputSnapshot() {
    // The captured shared_ptr keeps the pipeline alive until the operation has run. Operations
    // passed to call() this way do not take operationLock_, so they can run while a Locked body is
    // suspended.
    auto operation = [self = shared_from_this()] {
        return MediaPipelineOutputSnapshot{self->recordingEnabled_, self->liveOutputEnabled_,
                                           !self->suppressesOutputUntilFirstSourceFrame_, self->lastVideoSampleTime_};
    };
    co_return co_await call(std::move(operation));
}

asio::awaitable<void> MediaPipeline::endRecordingAt(RationalTime at) {
    auto operation = [self = shared_from_this(), at] {
        // The earliest stop wins: after 12 s, a call with 10 s moves the end to 10 s, and a later
        // one with 11 s is ignored.
        if (!self->recordingEnd_ || at < *self->recordingEnd_) self->recordingEnd_ = at;
    };
    co_await call(std::move(operation));
}

asio::awaitable<bool> MediaPipeline::soundDeliveredThrough(RationalTime at) {
    auto operation = [self = shared_from_this(), at] {
        // While paused, the sound owed is that of the moments before the pause.
        RationalTime through = at;
        if (self->timeline_.pauseStartedAt && *self->timeline_.pauseStartedAt < through) through = *self->timeline_.pauseStartedAt;
        // Watermarks are compared as positions at 48 kHz: 2.5 s becomes frame 120000, and with a
        // pause that began at 2 s only frame 96000 is asked for. Rounding down keeps a time inside
        // a frame from demanding a frame that is not yet complete.
        const auto frame = through.convertScale(48000, RationalTime::Rounding::towardNegativeInfinity);
        // A time without a numeric value cannot be waited for, so it counts as delivered. The same
        // holds when the mixer has no watermark entries, since all_of is true for an empty range.
        if (!frame.isNumeric()) return true;
        return std::all_of(self->mixer_.watermark.begin(), self->mixer_.watermark.end(),
                           [&](const auto& entry) { return entry.second >= frame.value; });
    };
    co_return co_await call(std::move(operation));
}

asio::awaitable<void> MediaPipeline::setProtectedApplicationMask(std::optional<ProtectedApplicationMaskSnapshot> mask) {
    auto operation = [self = shared_from_this(), mask = std::move(mask)] {
        self->compositor_.setProtectedApplicationMask(mask);
    };
    co_await call(std::move(operation));
}

asio::awaitable<void> MediaPipeline::finish(RationalTime at) { return enter(*this, &MediaPipeline::finishLocked, at); }

asio::awaitable<void> MediaPipeline::cancel() { return enter(*this, &MediaPipeline::cancelLocked); }

asio::awaitable<void> MediaPipeline::endLiveOutput() { return enter(*this, &MediaPipeline::endLiveOutputLocked); }

asio::awaitable<void> MediaPipeline::endLiveAudioOutput() {
    return enter(*this, &MediaPipeline::endLiveAudioOutputLocked);
}

asio::awaitable<MediaPipeline::Status> MediaPipeline::status() {
    auto operation = [self = shared_from_this()] {
        // All values are read in one operation that never suspends, so no other work on the actor
        // can change them halfway through.
        const MediaPipeline& p = *self;
        Status value;
        value.settingsSystemAudioGain = p.settings_.systemAudioGain;
        value.settingsMicrophoneGain = p.settings_.microphoneGain;
        value.settingsMicrophoneMuted = p.settings_.microphoneMuted;
        value.visualContentState = p.visualContentState_;
        value.isPaused = p.isPaused_;
        value.hasReportedFatalError = p.hasReportedFatalError_;
        value.hasWriter = p.writer_ != nullptr;
        value.writerReadyForMoreVideo = p.writer_ && p.writer_->isReadyForMoreVideo();
        value.hasLatestVideoFrame = !p.latestVideoFrame_.isEmpty();
        value.hasSyntheticCadence = p.syntheticCadenceTask_.has_value();
        value.holdsPictures = p.pictureHoldTask_.has_value();
        value.nextVideoFrameIndex = p.nextVideoFrameIndex_;
        value.lastMediaSourceTime = p.lastMediaSourceTime_;
        value.lastAcceptedContentGeneration = p.lastAcceptedContentGeneration_;
        value.mixer = controlsOf(p.mixer_);
        if (p.liveAudioMixer_) {
            value.liveAudioMixer = controlsOf(*p.liveAudioMixer_);
        }
        return value;
    };
    co_return co_await call(std::move(operation));
}

// Routing.

asio::awaitable<void> MediaPipeline::processLocked(const CapturedSample& sample) {
    auto guard = co_await operationLock_.acquire();
    if (hasReportedFatalError_) {
        co_return;
    }
    // Checked after the lock is obtained, so an authorization that lapsed while the sample was
    // waiting is still caught.
    if (sample.protectedAuthorization && !sample.protectedAuthorization->isValid()) {
        switch (sample.type) {
        case CapturedMediaType::video:
            diagnostics_->rejectVideo(false);
            break;
        case CapturedMediaType::systemAudio:
        case CapturedMediaType::liveSystemAudio:
            diagnostics_->rejectAudio();
            break;
        case CapturedMediaType::microphone:
            // A refused microphone sample is dropped like the others but is not counted in the
            // diagnostics.
            break;
        }
        co_return;
    }
    // Pictures after the user's stop are not the recording's; sound is cut at the stop below.
    if (sample.type == CapturedMediaType::video && recordingEnd_ && sample.sampleBuffer &&
        *recordingEnd_ < sample.sampleBuffer->presentationTime) {
        // The comparison is strict, so a picture stamped exactly at the stop still goes through.
        co_return;
    }
    switch (sample.type) {
    case CapturedMediaType::video:
        // This is the one route that can suspend. The guard stays held meanwhile, so samples that
        // arrive during it wait and cannot overtake the picture.
        co_await processVideo(sample);
        break;
    case CapturedMediaType::systemAudio:
        processAudio(sample, MediaTrack::systemAudio);
        break;
    case CapturedMediaType::liveSystemAudio:
        processLiveSystemAudio(sample);
        break;
    case CapturedMediaType::microphone:
        processAudio(sample, MediaTrack::microphone);
        break;
    }
}

// Failures.

std::string MediaPipeline::describe(const std::exception_ptr& error) { return errorMessage(error, "Unknown error"); }

// The flag is set before anything else, so only the first failure reaches the diagnostics and the
// handler. The writer is not touched here: closing or cancelling the file remains the job of
// finishLocked or cancelLocked.
void MediaPipeline::reportFatal(const std::string& message) {
    if (hasReportedFatalError_) {
        return;
    }
    hasReportedFatalError_ = true;
    endLiveVideoEpoch();
    endLiveAudioEpoch();
    diagnostics_->writerError(message);
    notifyInNewTask(fatalErrorHandler_, message);
}

// Keeps the latest time seen. Samples can arrive out of order, and an older one must not move the
// value back, because finishLocked drives the picture up to it.
void MediaPipeline::noteMediaSourceTime(RationalTime time) {
    if (time.isNumeric() && (!lastMediaSourceTime_ || *lastMediaSourceTime_ < time)) {
        lastMediaSourceTime_ = time;
    }
}

// Session control.

void MediaPipeline::endLiveVideoEpoch() {
    // Fatal errors, finish, cancel and an explicit end all come through here, in any combination.
    // The flag lets the sink receive a single end for the epoch.
    if (!liveOutput_ || hasEndedLiveOutput_) {
        return;
    }
    hasEndedLiveOutput_ = true;
    if (liveOutput_->sink) {
        liveOutput_->sink->receive(LiveOutputEvent::ended(liveOutput_->epoch));
    }
}

void MediaPipeline::endLiveAudioEpoch() {
    // Has its own flag, so the sound can end while the live picture goes on, and the other way
    // round.
    if (!liveAudioOutput_ || hasEndedLiveAudioOutput_) {
        return;
    }
    hasEndedLiveAudioOutput_ = true;
    if (liveAudioOutput_->sink) {
        liveAudioOutput_->sink->receive(LiveAudioOutputEvent::ended(liveAudioOutput_->epoch));
    }
}

asio::awaitable<void> MediaPipeline::pauseLocked(RationalTime at) {
    auto guard = co_await operationLock_.acquire();
    if (isPaused_) {
        co_return;
    }
    // Neither track is cut here: what the sources captured before the pause may still be on its
    // way (a picture is read and composed after its time, a source that hands over long blocks
    // delivers its sound seconds later), and it goes into the file at its place when it comes.
    // Only what they captured from the pause on is left out, from the picture and the sound alike.
    pauseSlot_ = timeline_.frameSlotOfCapture(at, framesPerSecond());
    // Only the live mixer restarts its timeline, here and again on resume. The recording mixer
    // keeps its own, because sound from before the pause may still have to find its place.
    if (liveAudioMixer_) {
        liveAudioMixer_->resetTimeline();
    }
    isPaused_ = true;
    timeline_.pause(at);
    // Sound is left out only if the timeline now records a pause starting at exactly this time, so
    // that picture and sound are cut at the same instant.
    if (timeline_.pauseStartedAt == at) {
        startLeavingOutAudio(at);
    }
}

asio::awaitable<void> MediaPipeline::resumeLocked(RationalTime at) {
    auto guard = co_await operationLock_.acquire();
    if (!isPaused_) {
        co_return;
    }
    // Slots before the pause are completed while pauseSlot_ still tells where it fell, and it is
    // cleared whether or not that works. After a failure the pipeline stays paused and the held
    // sound is not replayed.
    const bool completed = completeSlotsBeforePauseOrReport(false);
    pauseSlot_.reset();
    if (!completed) co_return;
    // The sound comes back where the picture does: at the pause's end on whole frames.
    if (const auto end = timeline_.resume(at)) {
        stopLeavingOutAudio(*end);
    }
    if (liveAudioMixer_) {
        liveAudioMixer_->resetTimeline();
    }
    isPaused_ = false;
    // Of the sound held while paused, what was captured from the pause's end on is the file's.
    for (const auto& held : std::exchange(audioWhilePaused_, {})) {
        processAudio(held.sample, held.track);
    }
}

asio::awaitable<void> MediaPipeline::beginDisplayTransitionLocked(RecordingSettings::TransitionStyle style) {
    auto guard = co_await operationLock_.acquire();
    compositor_.beginDisplayTransition(style);
}

asio::awaitable<void> MediaPipeline::setVisualContentStateLocked(MediaVisualContentState state, RationalTime at) {
    auto guard = co_await operationLock_.acquire();
    if (hasReportedFatalError_) {
        co_return;
    }
    visualContentState_ = std::move(state);
    // Done before the early return below, so excluded content is muted even while no picture has
    // been let through yet.
    applyExcludedContentAudioBehavior(!visualContentState_.isSource());
    noteMediaSourceTime(at);
    if (suppressesOutputUntilFirstSourceFrame_) {
        // Takes effect with the first accepted source frame; nothing is shown before it.
        cancelSyntheticCadence();
        co_return;
    }
    try {
        std::visit(
            [&](const auto& shown) {
                using Shown = std::decay_t<decltype(shown)>;
                if constexpr (std::is_same_v<Shown, MediaVisualContentState::Source>) {
                    // Real frames supply the picture again, so the synthetic ones have to stop.
                    cancelSyntheticCadence();
                } else if constexpr (std::is_same_v<Shown, MediaVisualContentState::AwaitingSource> ||
                                     std::is_same_v<Shown, MediaVisualContentState::Privacy>) {
                    // Both states replace the picture with their message, and the cadence then
                    // keeps frames coming while the source delivers none.
                    establishSyntheticVideoIfNeeded(at, shown.message);
                    startSyntheticCadenceIfNeeded();
                } else if (!latestVideoFrame_.isEmpty()) {
                    // The remaining states go on showing the last picture. If the session has no
                    // origin yet, this moment becomes it before the cadence is driven.
                    if (!timeline_.origin) {
                        establishTimelineOrigin(at);
                    }
                    driveVideoCadence(at);
                    startSyntheticCadenceIfNeeded();
                } else {
                    // With no earlier picture to hold, the general waiting message stands in for
                    // it.
                    establishSyntheticVideoIfNeeded(at, std::string(waitingMessage));
                    driveVideoCadence(at);
                    startSyntheticCadenceIfNeeded();
                }
            },
            visualContentState_.value);
    } catch (...) {
        // The caller of setVisualContentState sees no exception from this block; the failure
        // reaches the session through the fatal error handler.
        reportFatal(describe(std::current_exception()));
    }
}

asio::awaitable<void> MediaPipeline::setExcludedContentAudioActiveLocked(bool active) {
    auto guard = co_await operationLock_.acquire();
    applyExcludedContentAudioBehavior(active);
}

void MediaPipeline::applyExcludedContentAudioBehavior(bool isExcluded) {
    const auto behavior = settings_.excludedContentAudioBehavior;
    // continueAudio mutes neither track, muteAllAudio mutes both, and any other behavior mutes the
    // system sound alone. The flags are separate from the user's own mute, so lifting the
    // exclusion restores whatever the user had chosen.
    const bool muteSystem = isExcluded && behavior != ExcludedContentAudioBehavior::continueAudio;
    const bool muteMicrophone = isExcluded && behavior == ExcludedContentAudioBehavior::muteAllAudio;
    mixer_.systemTransientlyMuted = muteSystem;
    mixer_.microphoneTransientlyMuted = muteMicrophone;
    if (liveAudioMixer_) {
        liveAudioMixer_->systemTransientlyMuted = muteSystem;
        // Stays true even when nothing is excluded, as the live mix has no microphone to bring
        // back.
        liveAudioMixer_->microphoneTransientlyMuted = true;
    }
}

asio::awaitable<void> MediaPipeline::updateAudioSettingsLocked(float systemGain, float microphoneGain,
                                                               bool microphoneMuted) {
    auto guard = co_await operationLock_.acquire();
    // The settings keep the values as requested and only the mixers get limited ones. A system
    // gain of 3 is stored as 3 but mixed as 2, and status() reports both.
    settings_.systemAudioGain = systemGain;
    settings_.microphoneGain = microphoneGain;
    settings_.microphoneMuted = microphoneMuted;
    mixer_.systemGain = clampedGain(systemGain);
    mixer_.microphoneGain = clampedGain(microphoneGain);
    mixer_.microphoneMuted = microphoneMuted;
    if (liveAudioMixer_) {
        liveAudioMixer_->systemGain = clampedGain(systemGain);
        // Repeats what liveMixerFor set up, so that a change of the microphone settings cannot let
        // it into the live mix.
        liveAudioMixer_->microphoneGain = 0;
        liveAudioMixer_->microphoneMuted = true;
    }
}

asio::awaitable<void> MediaPipeline::finishLocked(RationalTime at) {
    auto guard = co_await operationLock_.acquire();
    // The repeating tasks stop first, so they add no pictures while the last slots are being
    // completed.
    cancelSyntheticCadence();
    cancelPictureHold();
    if (!writer_) {
        endLiveAudioEpoch();
        endLiveVideoEpoch();
        co_return;
    }
    if (suppressesOutputUntilFirstSourceFrame_) {
        // No source frame was ever let through, so there is nothing to keep. The live epochs are
        // ended before the throw; otherwise their receivers would go on waiting.
        writer_->cancel();
        endLiveAudioEpoch();
        endLiveVideoEpoch();
        throw MediaPipelineError(MediaPipelineError::Case::noSourceFrames);
    }
    if (isPaused_) {
        // What the sources captured before the pause is still queued and is written below; what
        // they captured after it is not the recording's.
        if (const auto end = timeline_.resume(at)) {
            stopLeavingOutAudio(*end);
        }
        isPaused_ = false;
        audioWhilePaused_.clear();
    }
    // A failure is stored instead of thrown at once, so that the live epochs below are ended in
    // every case before it reaches the caller.
    std::exception_ptr failure;
    try {
        // The order follows the timeline: first the slots before a pause, then the sound still in
        // the mixer, then the picture up to the last source time and on to the stop, and silence
        // last. An exception skips the remaining steps and writer_->finish().
        completeSlotsBeforePause(true);
        pauseSlot_.reset();
        writeDrainedAudio();
        if (lastMediaSourceTime_) {
            driveVideoCadence(*lastMediaSourceTime_);
        }
        // The picture lasts to the stop, whatever the capture delivered: the slots that begin
        // before it and that no picture reached are held.
        const RationalTime end = recordingEnd_ && *recordingEnd_ < at ? *recordingEnd_ : at;
        // One microsecond less leaves out a slot that begins exactly at the stop. With 30 slots a
        // second and a stop 2 s after the origin, slot 60 would begin at 2 s, so slot 59 is the
        // last one held.
        holdPictureThrough(end - RationalTime::make(1, 1'000'000));
        completeAudioWithSilence();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The rejected count includes the backpressure drops, which are subtracted for the log: 12
        // rejected with 5 of them from backpressure is logged as 7.
        const DiagnosticsSnapshot counts = diagnostics_->snapshot();
        RecordingDiagnostics::logger().notice(
            "Screen frames dropped before the pipeline while it was busy: " + std::to_string(counts.droppedVideoFrames) +
            ", rejected by it: " + std::to_string(counts.rejectedVideoFrames - counts.videoBackpressureDrops) +
            "; picture held while none came: " + std::to_string(counts.pictureHeldSeconds) + " seconds");
        try {
            co_await writer_->finish();
        } catch (...) {
            failure = std::current_exception();
            // Only a failure to close the file is noted in the diagnostics here; one from the
            // steps above is just passed on to the caller.
            diagnostics_->writerError(describe(failure));
        }
    }
    endLiveAudioEpoch();
    endLiveVideoEpoch();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

asio::awaitable<void> MediaPipeline::cancelLocked() {
    auto guard = co_await operationLock_.acquire();
    cancelSyntheticCadence();
    cancelPictureHold();
    // The file is abandoned without filling slots or draining sound, which is what sets this apart
    // from finishLocked.
    if (writer_) {
        writer_->cancel();
    }
    endLiveVideoEpoch();
    endLiveAudioEpoch();
}

asio::awaitable<void> MediaPipeline::endLiveOutputLocked() {
    auto guard = co_await operationLock_.acquire();
    // The writer and the live sound are left alone, so a recording carries on after its live
    // picture ends.
    endLiveVideoEpoch();
}

asio::awaitable<void> MediaPipeline::endLiveAudioOutputLocked() {
    auto guard = co_await operationLock_.acquire();
    endLiveAudioEpoch();
}

}  // namespace zentavo::core
