// The media pipeline's audio path: recorded audio mixed into the file, relay audio mixed for the
// live audio output, both on the session timeline and never running backwards.

#include "ZentavoCore/Media/MediaPipeline.h"

#include "Foundation/EnumTable.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Media/MediaMath.h"

namespace zentavo::core {

namespace {

constexpr std::int32_t audioFramesPerSecond = 48000;

// The block without its first `frames` frames.
std::vector<float> withoutLeadingFrames(const std::vector<float>& interleavedStereo, std::int64_t frames) {
    const auto skipped = std::min(interleavedStereo.size(), static_cast<std::size_t>(frames) * 2);
    return {interleavedStereo.begin() + static_cast<std::ptrdiff_t>(skipped), interleavedStereo.end()};
}

RationalTime durationOf(std::size_t interleavedSamples) {
    return RationalTime::make(static_cast<std::int64_t>(interleavedSamples / 2), audioFramesPerSecond);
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
    if (isPaused_ || !buffer) {
        return;
    }
    const RationalTime sourceTime = buffer->presentationTime;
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
    diagnostics_->setAudioLevel(AudioMath::rootMeanSquare(converted.interleavedStereo), track);

    // Audio from before the first accepted picture is never recorded.
    if (!writer_ || suppressesOutputUntilFirstSourceFrame_ || !timeline_.origin || !sourceTime.isNumeric() ||
        sourceTime < *timeline_.origin) {
        return;
    }
    if (sample.protectedAuthorization && !sample.protectedAuthorization->isValid()) {
        diagnostics_->rejectAudio();
        return;
    }
    // The video keeps pace with the audio while no new frames arrive.
    if (!driveVideoCadenceOrReport(sourceTime)) {
        return;
    }
    for (const auto& block : mixer_.ingest(converted, track, sample.protectedAuthorization)) {
        try {
            appendMixedAudio(block);
        } catch (...) {
            diagnostics_->rejectAudio();
            RecordingDiagnostics::logger().error("Rejected " + std::string(zentavo::storedValue(track)) +
                                                 " buffer: " + describe(std::current_exception()));
            break;
        }
    }
}

void MediaPipeline::appendMixedAudio(const MixedAudioChunk& chunk) {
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
    MixedAudioChunk kept{chunk.presentationTime, withoutLeadingFrames(chunk.interleavedStereo, placement->trimmedFrames),
                         {}};
    if (kept.interleavedStereo.size() < 2) {
        return;
    }
    bool accepted = false;
    std::exception_ptr failure;
    auto write = [&] {
        try {
            accepted = writer_->appendAudio(kept, placement->time);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    const auto& authorizations = chunk.protectedAuthorizations;
    if (!authorizations.empty()) {
        if (!authorizations.front().performIfAllValid(authorizations, write)) {
            revokeLatestCapturedFrame();
            diagnostics_->rejectAudio();
            return;
        }
    } else {
        write();
    }
    if (failure) {
        reportFatal(describe(failure));
        std::rethrow_exception(failure);
    }
    if (accepted) {
        lastMixedAudioEndTime_ = placement->time + durationOf(kept.interleavedStereo.size());
        diagnostics_->recordAcceptedTimestamp(placement->time, MediaTrack::mixedAudio, HostClock::systemUptime());
    } else {
        diagnostics_->rejectAudio();
    }
}

void MediaPipeline::writeDrainedAudio() {
    for (const auto& block : mixer_.drain(true)) {
        appendMixedAudio(block);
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
    if (suppressesOutputUntilFirstSourceFrame_ || !timeline_.origin || !sourceTime.isNumeric() ||
        sourceTime < *timeline_.origin || !liveAudioMixer_) {
        return;
    }
    if (sample.protectedAuthorization && !sample.protectedAuthorization->isValid()) {
        return;
    }
    for (const auto& block : liveAudioMixer_->ingest(converted, MediaTrack::systemAudio, sample.protectedAuthorization)) {
        appendLiveAudio(block);
    }
}

void MediaPipeline::appendLiveAudio(const MixedAudioChunk& chunk) {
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
    LiveAudioFrame frame{liveAudioOutput_->epoch, chunk.presentationTime, placement->time,
                         withoutLeadingFrames(chunk.interleavedStereo, placement->trimmedFrames)};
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
