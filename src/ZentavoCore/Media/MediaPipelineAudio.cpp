// The media pipeline's audio path: recorded audio mixed into the file, relay audio mixed for the
// live audio output, both on the session timeline and never running backwards.

#include "ZentavoCore/Media/MediaPipeline.h"

#include "Foundation/EnumTable.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Media/MediaMath.h"

namespace zentavo::core {

namespace {

constexpr std::int32_t audioFramesPerSecond = 48000;
// How much recorded audio each track keeps while the first picture is on its way, by the time
// it was captured: more than a loaded machine takes to read and compose the picture, and than a
// source that hands over long blocks delivers at once.
const RationalTime heldAudioBeforeFirstPicture = RationalTime::make(3, 1);

// How much recorded sound each track keeps while paused, by the time it was captured: more than
// the resume takes to reach the pipeline after its moment on a busy machine.
const RationalTime heldAudioWhilePaused = RationalTime::make(1, 1);

// How long after its own time a frame may reach the pipeline before sound fills its slot with the
// picture before it: more than the capture's interval and conversion take on a busy machine.
const RationalTime frameArrivalAllowance = RationalTime::make(1, 4);

// The block without its first `frames` frames.
void dropLeadingFrames(std::vector<float>& interleavedStereo, std::int64_t frames) {
    const auto skipped = std::min(interleavedStereo.size(), static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)) * 2);
    interleavedStereo.erase(interleavedStereo.begin(), interleavedStereo.begin() + static_cast<std::ptrdiff_t>(skipped));
}

// The first frame of the mixer's grid that starts at or after `time`.
std::optional<std::int64_t> frameAtOrAfter(RationalTime time) {
    const auto frame = time.convertScale(audioFramesPerSecond, RationalTime::Rounding::towardPositiveInfinity);
    if (!frame.isNumeric()) {
        return std::nullopt;
    }
    return frame.value;
}

RationalTime durationOf(std::size_t interleavedSamples) {
    return RationalTime::make(static_cast<std::int64_t>(interleavedSamples / 2), audioFramesPerSecond);
}

// A block that began before the first accepted picture keeps its frames from that picture on,
// so that the sound covers the picture from its first frame instead of starting with the next
// block. The kept part starts on the first whole frame at or after the origin, on the grid the
// mixer places frames on. False when nothing of the block is left.
bool keepFromOrigin(ConvertedAudioChunk& chunk, RationalTime origin) {
    if (!chunk.presentationTime.isNumeric()) {
        return false;
    }
    if (!(chunk.presentationTime < origin)) {
        return true;
    }
    const auto originFrame = origin.convertScale(audioFramesPerSecond, RationalTime::Rounding::towardPositiveInfinity);
    const auto startFrame = chunk.presentationTime.convertScale(audioFramesPerSecond);
    if (!originFrame.isNumeric() || !startFrame.isNumeric()) {
        return false;
    }
    const std::int64_t trimmed = std::max<std::int64_t>(originFrame.value - startFrame.value, 0);
    if (trimmed >= static_cast<std::int64_t>(chunk.interleavedStereo.size() / 2)) {
        return false;
    }
    dropLeadingFrames(chunk.interleavedStereo, trimmed);
    chunk.presentationTime = originFrame;
    return true;
}

// The block without its frames from `end` on; false when nothing of it is left.
bool keepUntil(ConvertedAudioChunk& chunk, RationalTime end) {
    const auto startFrame = chunk.presentationTime.convertScale(audioFramesPerSecond);
    const auto endFrame = end.convertScale(audioFramesPerSecond, RationalTime::Rounding::towardNegativeInfinity);
    if (!startFrame.isNumeric() || !endFrame.isNumeric() || endFrame.value <= startFrame.value) {
        return false;
    }
    const auto kept = static_cast<std::size_t>(endFrame.value - startFrame.value) * 2;
    if (kept < chunk.interleavedStereo.size()) chunk.interleavedStereo.resize(kept);
    return true;
}

}  // namespace

std::optional<MediaPipeline::AudioPlacement> MediaPipeline::placeAudio(RationalTime time, std::int64_t frameCount,
                                                                      const std::optional<RationalTime>& previousEnd) {
    if (frameCount <= 0) {
        return std::nullopt;
    }
    if (!previousEnd || !(time < *previousEnd)) {
        return AudioPlacement{time, 0};
    }
    // Whole frames, rounded up, so that no kept frame starts before the previous block's end.
    const auto overlap = (*previousEnd - time).convertScale(audioFramesPerSecond, RationalTime::Rounding::towardPositiveInfinity);
    if (!overlap.isNumeric()) {
        return std::nullopt;
    }
    const std::int64_t trimmed = std::max<std::int64_t>(overlap.value, 0);
    if (trimmed >= frameCount) {
        return std::nullopt;
    }
    RationalTime moved = time + RationalTime::make(trimmed, audioFramesPerSecond);
    if (moved < *previousEnd) {
        moved = *previousEnd;
    }
    return AudioPlacement{moved, trimmed};
}

void MediaPipeline::processAudio(const CapturedSample& sample, MediaTrack track) {
    const auto& buffer = sample.sampleBuffer;
    if (!buffer) {
        return;
    }
    const RationalTime sourceTime = buffer->presentationTime;
    if (recordingEnd_ && !(sourceTime < *recordingEnd_)) {
        return;
    }
    // Sound keeps the time it was captured at, whenever it arrives: a source that hands over long
    // blocks delivers the moments before a pause after the pause began, or even after it ended,
    // and they belong to the file at their place. Only what was captured while paused stays out;
    // the mixer leaves out the paused part of a block that was captured across a pause's edge.
    if (capturedWhilePaused(*buffer, track)) {
        if (timeline_.pauseStartedAt) holdAudioWhilePaused(sample, track);
        return;
    }
    noteMediaSourceTime(sourceTime);
    diagnostics_->recordFirstTimestamp(sourceTime, track);
    ConvertedAudioChunk converted;
    try {
        converted = converter_.convert(*buffer, track);
    } catch (...) {
        diagnostics_->rejectAudio();
        RecordingDiagnostics::logger().error("Rejected " + std::string(zentavo::storedValue(track)) +
                                             " buffer: " + describe(std::current_exception()));
        return;
    }
    if (recordingEnd_ && !keepUntil(converted, *recordingEnd_)) {
        return;
    }
    diagnostics_->setAudioLevel(AudioMath::rootMeanSquare(converted.interleavedStereo), track);

    if (!writer_) {
        return;
    }
    if (suppressesOutputUntilFirstSourceFrame_ || !timeline_.origin) {
        holdAudioBeforeFirstPicture(std::move(converted), track, sample.protectedAuthorization);
        return;
    }
    mixRecordedAudio(std::move(converted), track, sample.protectedAuthorization);
}

bool MediaPipeline::capturedWhilePaused(const platform::CaptureSampleBuffer& buffer, MediaTrack track) {
    const RationalTime start = buffer.presentationTime;
    const RationalTime end =
        buffer.duration.isNumeric() && RationalTime::zero() < buffer.duration ? start + buffer.duration : start;
    if (!timeline_.isPausedThroughout(start, end)) {
        return false;
    }
    // The source has gone past these moments: sound from before the pause no longer waits for it.
    // While the pause lasts, only up to its start: its end is not known yet, and what the block
    // holds from the end on is mixed at the resume.
    const RationalTime delivered =
        timeline_.pauseStartedAt && *timeline_.pauseStartedAt < end ? *timeline_.pauseStartedAt : end;
    const auto through = delivered.convertScale(audioFramesPerSecond, RationalTime::Rounding::towardNegativeInfinity);
    if (!through.isNumeric()) {
        return true;
    }
    mixer_.noteDeliveredThrough(track, through.value);
    if (!writer_ || suppressesOutputUntilFirstSourceFrame_ || !timeline_.origin) {
        return true;
    }
    appendMixedAudioOf(track, mixer_.drain(false));
    return true;
}

void MediaPipeline::holdAudioWhilePaused(const CapturedSample& sample, MediaTrack track) {
    if (!writer_) {
        return;
    }
    const auto endOf = [](const CapturedSample& held) {
        const auto& buffer = *held.sampleBuffer;
        return buffer.duration.isNumeric() ? buffer.presentationTime + buffer.duration : buffer.presentationTime;
    };
    audioWhilePaused_.push_back(HeldWhilePaused{sample, track});
    // By when the sound was captured: the resume's moment is at most a little before the newest.
    const RationalTime keptFrom = endOf(sample) - heldAudioWhilePaused;
    std::erase_if(audioWhilePaused_, [&](const HeldWhilePaused& held) {
        return held.track == track && endOf(held.sample) < keptFrom;
    });
}

void MediaPipeline::startLeavingOutAudio(RationalTime at) {
    if (const auto frame = frameAtOrAfter(at)) {
        mixer_.startLeavingOut(*frame);
    }
}

void MediaPipeline::stopLeavingOutAudio(RationalTime at) {
    if (const auto frame = frameAtOrAfter(at)) {
        mixer_.stopLeavingOut(*frame);
    }
}

void MediaPipeline::holdAudioBeforeFirstPicture(ConvertedAudioChunk converted, MediaTrack track,
                                                const std::optional<ProtectedSampleAuthorization>& authorization) {
    const RationalTime end = converted.presentationTime + durationOf(converted.interleavedStereo.size());
    audioBeforeFirstPicture_.push_back(HeldAudio{std::move(converted), track, authorization});
    // Sound is let go by when it was captured, never by how much arrived: the picture was taken
    // at most that long before the newest sound of the track, so what is older cannot be heard.
    // A count of what arrived would cut sound captured after the picture's time whenever the
    // picture came late, and all the sooner the more tracks there are.
    RationalTime newest = end;
    for (const auto& held : audioBeforeFirstPicture_) {
        if (held.track != track) continue;
        const RationalTime heldEnd = held.chunk.presentationTime + durationOf(held.chunk.interleavedStereo.size());
        if (newest < heldEnd) newest = heldEnd;
    }
    const RationalTime keptFrom = newest - heldAudioBeforeFirstPicture;
    std::erase_if(audioBeforeFirstPicture_, [&](const HeldAudio& held) {
        return held.track == track &&
               held.chunk.presentationTime + durationOf(held.chunk.interleavedStereo.size()) < keptFrom;
    });
}

void MediaPipeline::mixAudioHeldBeforeFirstPicture(RationalTime pictureTime) {
    auto held = std::exchange(audioBeforeFirstPicture_, {});
    // Sound from before the first accepted picture is never recorded: each block keeps only its
    // frames from the picture's time on.
    for (auto& entry : held) {
        if (!keepFromOrigin(entry.chunk, pictureTime)) {
            continue;
        }
        mixRecordedAudio(std::move(entry.chunk), entry.track, entry.authorization);
    }
}

void MediaPipeline::mixRecordedAudio(ConvertedAudioChunk converted, MediaTrack track,
                                     const std::optional<ProtectedSampleAuthorization>& authorization) {
    if (!timeline_.origin || !keepFromOrigin(converted, *timeline_.origin)) {
        return;
    }
    if (authorization && !authorization->isValid()) {
        diagnostics_->rejectAudio();
        return;
    }
    // The video keeps pace with the audio while no new frames arrive, but some way behind it: a
    // frame reaches the pipeline well after its own time (read some way into its slot, then
    // scaled and queued), often after sound stamped later. A slot filled before its frame came
    // would repeat the picture before, and that frame would be in no slot at all.
    if (!driveVideoCadenceOrReport(converted.presentationTime - frameArrivalAllowance)) {
        return;
    }
    appendMixedAudioOf(track, mixer_.ingest(converted, track, authorization));
}

void MediaPipeline::appendMixedAudioOf(MediaTrack track, std::vector<MixedAudioChunk> blocks) {
    for (auto& block : blocks) {
        try {
            appendMixedAudio(std::move(block));
        } catch (...) {
            diagnostics_->rejectAudio();
            RecordingDiagnostics::logger().error("Rejected " + std::string(zentavo::storedValue(track)) +
                                                 " buffer: " + describe(std::current_exception()));
            break;
        }
    }
}

void MediaPipeline::appendMixedAudio(MixedAudioChunk chunk) {
    if (!writer_) {
        return;
    }
    const auto mapped = timeline_.adjustedTime(chunk.presentationTime);
    if (!mapped) {
        return;
    }
    const auto frameCount = static_cast<std::int64_t>(chunk.interleavedStereo.size() / 2);
    const auto placement = placeAudio(*mapped, frameCount, lastMixedAudioEndTime_);
    if (!placement) {
        return;
    }
    // The samples travel on by move: trimmed in place, handed to the writer as they are.
    dropLeadingFrames(chunk.interleavedStereo, placement->trimmedFrames);
    if (!chunk.unprotectedStereo.empty()) dropLeadingFrames(chunk.unprotectedStereo, placement->trimmedFrames);
    const std::size_t keptSamples = chunk.interleavedStereo.size();
    if (keptSamples < 2) {
        return;
    }
    if (!lastMixedAudioEndTime_ && RationalTime::zero() < placement->time) {
        leadWithSilence(placement->time);
    }
    bool accepted = false;
    std::exception_ptr failure;
    auto write = [&] {
        try {
            accepted = writer_->appendAudio(MixedAudioChunk{chunk.presentationTime, std::move(chunk.interleavedStereo), {}, {}},
                                            placement->time);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    const auto& authorizations = chunk.protectedAuthorizations;
    if (!authorizations.empty()) {
        if (!authorizations.front().performIfAllValid(authorizations, write)) {
            revokeLatestCapturedFrame();
            diagnostics_->rejectAudio();
            if (chunk.unprotectedStereo.size() < 2) {
                return;
            }
            // What no authorization guards is written in its place, so the microphone keeps
            // every moment; the rest of the track goes on from there.
            chunk.interleavedStereo = std::move(chunk.unprotectedStereo);
            write();
        }
    } else {
        write();
    }
    if (failure) {
        reportFatal(describe(failure));
        std::rethrow_exception(failure);
    }
    if (accepted) {
        lastMixedAudioEndTime_ = placement->time + durationOf(keptSamples);
        diagnostics_->recordAcceptedTimestamp(placement->time, MediaTrack::mixedAudio, HostClock::systemUptime());
    } else {
        diagnostics_->rejectAudio();
    }
}

// A sound server that is slow to start a stream (a loaded machine) delivers its first block
// some time after the first picture. Nothing was captured before it, but a track that starts
// late leaves players to guess: the sound track starts with the picture, silent until then.
// A track that starts later still than the mixer waits for a lagging source is left to start
// where its sound does.
void MediaPipeline::leadWithSilence(RationalTime until) {
    const auto frames = until.convertScale(audioFramesPerSecond);
    if (!frames.isNumeric() || frames.value <= 0 || frames.value > RealtimeAudioMixer::recordingHoldFrames) {
        return;
    }
    std::vector<float> silence(static_cast<std::size_t>(frames.value) * 2, 0.0F);
    const std::size_t samples = silence.size();
    if (writer_->appendAudio(MixedAudioChunk{RationalTime::zero(), std::move(silence), {}, {}}, RationalTime::zero())) {
        lastMixedAudioEndTime_ = durationOf(samples);
    }
}

// A source that hands over long blocks still holds up to a block of sound when the session stops,
// and the stream's end takes it with it; a track that ends before the picture makes players and
// the file's own check take the recording for broken. What the sources never delivered is
// completed with silence up to the picture's end, and counted.
void MediaPipeline::completeAudioWithSilence() {
    if (!writer_ || !writer_->hasAudioInput() || nextVideoFrameIndex_ <= 0) {
        return;
    }
    const RationalTime videoEnd = RationalTime::make(nextVideoFrameIndex_, framesPerSecond());
    const RationalTime audioEnd = lastMixedAudioEndTime_.value_or(RationalTime::zero());
    const auto missing = (videoEnd - audioEnd).convertScale(audioFramesPerSecond, RationalTime::Rounding::towardPositiveInfinity);
    if (!missing.isNumeric() || missing.value <= 0) {
        return;
    }
    // In pieces of a second, so the writer's queue of pending buffers is never the limit.
    std::int64_t written = 0;
    RationalTime at = audioEnd;
    while (written < missing.value) {
        const std::int64_t frames = std::min<std::int64_t>(missing.value - written, audioFramesPerSecond);
        std::vector<float> silence(static_cast<std::size_t>(frames) * 2, 0.0F);
        if (!writer_->appendAudio(MixedAudioChunk{at, std::move(silence), {}, {}}, at)) {
            break;
        }
        written += frames;
        at = at + RationalTime::make(frames, audioFramesPerSecond);
        lastMixedAudioEndTime_ = at;
    }
    if (written > 0) {
        diagnostics_->completeAudioWithSilence(static_cast<double>(written) / audioFramesPerSecond);
    }
}

void MediaPipeline::writeDrainedAudio() {
    for (auto& block : mixer_.drain(true)) {
        appendMixedAudio(std::move(block));
    }
}

void MediaPipeline::processLiveSystemAudio(const CapturedSample& sample) {
    const auto& buffer = sample.sampleBuffer;
    if (!liveAudioOutput_ || isPaused_ || !buffer) {
        return;
    }
    const RationalTime sourceTime = buffer->presentationTime;
    noteMediaSourceTime(sourceTime);
    ConvertedAudioChunk converted;
    try {
        converted = converter_.convert(*buffer, MediaTrack::systemAudio);
    } catch (...) {
        diagnostics_->rejectAudio();
        RecordingDiagnostics::logger().error("Rejected live system-audio buffer: " +
                                             describe(std::current_exception()));
        return;
    }
    if (suppressesOutputUntilFirstSourceFrame_ || !timeline_.origin || !liveAudioMixer_ ||
        !keepFromOrigin(converted, *timeline_.origin)) {
        return;
    }
    if (sample.protectedAuthorization && !sample.protectedAuthorization->isValid()) {
        return;
    }
    for (auto& block : liveAudioMixer_->ingest(converted, MediaTrack::systemAudio, sample.protectedAuthorization)) {
        appendLiveAudio(std::move(block));
    }
}

void MediaPipeline::appendLiveAudio(MixedAudioChunk chunk) {
    if (!liveAudioOutput_ || hasEndedLiveAudioOutput_) {
        return;
    }
    const auto mapped = timeline_.adjustedTime(chunk.presentationTime);
    if (!mapped) {
        return;
    }
    const auto frameCount = static_cast<std::int64_t>(chunk.interleavedStereo.size() / 2);
    const auto placement = placeAudio(*mapped, frameCount, lastLiveAudioEndTime_);
    if (!placement) {
        return;
    }
    dropLeadingFrames(chunk.interleavedStereo, placement->trimmedFrames);
    LiveAudioFrame frame{liveAudioOutput_->epoch, chunk.presentationTime, placement->time, std::move(chunk.interleavedStereo)};
    if (frame.interleavedStereo.size() < 2) {
        return;
    }
    const auto samples = frame.interleavedStereo.size();
    const auto& sink = liveAudioOutput_->sink;
    auto send = [&] {
        if (sink) {
            sink->receive(LiveAudioOutputEvent::samples(std::move(frame)));
        }
    };
    const auto& authorizations = chunk.protectedAuthorizations;
    if (!authorizations.empty()) {
        if (!authorizations.front().performIfAllValid(authorizations, send)) {
            revokeLatestCapturedFrame();
            diagnostics_->rejectAudio();
            return;
        }
    } else {
        send();
    }
    lastLiveAudioEndTime_ = placement->time + durationOf(samples);
}

}  // namespace zentavo::core
