#include "ZentavoCore/Media/MediaWriter.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Time/HostClock.h"
#include "Platform/Media/MediaError.h"
#include "ZentavoCore/Media/AudioPipelineError.h"
#include "ZentavoCore/Media/MediaWriterError.h"
#include "ZentavoCore/Recording/RecordingDiagnostics.h"
#include "ZentavoCore/Recording/RecordingSignposts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace zentavo::core {

namespace {

constexpr const char* videoTrackText = "video frame";
constexpr const char* audioTrackText = "mixed audio";
// The most pictures waiting for the encoder, whatever the rate (see configurationFor).
constexpr std::size_t mostQueuedPictures = 12;
// How long finish() waits for queued audio before dropping it.
constexpr double audioDrainSeconds = 2.0;

platform::Mp4WriterConfiguration configurationFor(const std::filesystem::path& url, Size canvas,
                                                  const RecordingSettings& settings) {
    platform::Mp4WriterConfiguration config;
    config.path = url;
    config.width = static_cast<int>(canvas.width);
    config.height = static_cast<int>(canvas.height);
    config.codec = settings.codec == Codec::hevc ? platform::VideoCodec::hevc : platform::VideoCodec::h264;
    config.framesPerSecond = videoFramesPerSecond(settings.frameRate);
    config.videoBitRate = settings.videoBitrate(canvas);
    // At least one key frame every two seconds.
    config.keyFrameInterval = 2 * config.framesPerSecond;
    // How far the encoder may fall behind before pictures are refused. The encoder starts slowly
    // (its first pictures took a few hundred milliseconds on a busy machine) and stalls now and
    // then while other work takes the processors; a picture refused meanwhile is lost (its slot
    // holds the picture before). A few tenths of a second ride that out at 30 fps: 12 pictures.
    // Above that rate the queue stays at 12 pictures rather than growing with the rate: every
    // queued picture is memory (3 MB at 1080p; slots that repeat the picture before take none),
    // at 60 fps a queue of 0.4 s held 24 of them when the encoder fell behind and took the peak
    // above the plain ffmpeg command's, and a refused slot costs one picture, never a run of them.
    config.videoQueueCapacity = std::min(
        mostQueuedPictures, std::max(config.videoQueueCapacity, static_cast<std::size_t>(config.framesPerSecond) * 2 / 5));
    config.includesAudio = settings.capturesSystemAudio || settings.capturesMicrophone;
    config.audioBitRate = 192'000;
    return config;
}

}  // namespace

MediaWriter::MediaWriter(std::filesystem::path temporaryURL, Size canvasSize, const RecordingSettings& settings)
    : temporaryURL_(std::move(temporaryURL)) {
    auto config = configurationFor(temporaryURL_, canvasSize, settings);
    hasAudio_ = config.includesAudio;
    framesPerSecond_ = config.framesPerSecond;
    try {
        writer_ = std::make_unique<platform::Mp4Writer>(std::move(config));
    } catch (const platform::MediaError& error) {
        switch (error.category()) {
        case platform::MediaError::Category::videoTrack:
        case platform::MediaError::Category::invalidInput:
            throw MediaWriterError(MediaWriterError::CannotAddVideoInput{});
        case platform::MediaError::Category::audioTrack:
            throw MediaWriterError(MediaWriterError::CannotAddAudioInput{});
        default:
            throw MediaWriterError(MediaWriterError::CannotStart{error.message()});
        }
    }
}

MediaWriter::~MediaWriter() = default;

std::string MediaWriter::underlyingError() const {
    if (auto description = writer_->errorDescription()) {
        return *description;
    }
    return "writer status " + std::to_string(static_cast<int>(writer_->status()));
}

bool MediaWriter::isReadyForMoreVideo() const {
    if (finished_) {
        return false;
    }
    return !started_ || writer_->isReadyForVideo();
}

void MediaWriter::startIfNeeded() {
    if (started_) {
        return;
    }
    if (!writer_->start()) {
        throw MediaWriterError(MediaWriterError::CannotStart{writer_->errorDescription().value_or("unknown error")});
    }
    started_ = true;
}

bool MediaWriter::appendVideo(const platform::PixelBuffer& pixelBuffer, RationalTime time,
                              const platform::PixelOverlay& overlay) {
    return appendVideoSlot(time, [&](std::int64_t slot) { return writer_->appendVideo(pixelBuffer, slot, overlay); });
}

bool MediaWriter::appendRepeatedVideo(RationalTime time) {
    const bool taken = appendVideoSlot(time, [&](std::int64_t slot) { return writer_->appendRepeatedVideo(slot); });
    if (taken) ++repeatedVideoSlots_;
    return taken;
}

bool MediaWriter::appendVideoSlot(RationalTime time, const std::function<bool(std::int64_t)>& append) {
    const SignpostInterval interval("Writer Video Append");
    if (finished_) {
        return false;
    }
    startIfNeeded();
    // A writer whose encoder failed would otherwise look merely busy and drop every frame
    // silently; its error ends the session instead.
    if (writer_->status() == platform::Mp4WriterStatus::failed) {
        throw MediaWriterError(MediaWriterError::AppendFailed{videoTrackText, underlyingError()});
    }
    const auto slot = time.convertScale(framesPerSecond_);
    if (!slot.isNumeric()) {
        throw MediaWriterError(MediaWriterError::AppendFailed{videoTrackText, "invalid time " + time.description()});
    }
    try {
        // A full queue refuses the slot; the writer still fills it with a repeat of the picture
        // before, so the file keeps its constant rate. The refusal is counted here.
        if (!append(slot.value)) {
            ++videoBackpressureDrops_;
            if (refusalRun_++ == 0) ++refusalRuns_;
            longestRefusalRun_ = std::max(longestRefusalRun_, refusalRun_);
            return false;
        }
        refusalRun_ = 0;
    } catch (const platform::MediaError& error) {
        throw MediaWriterError(MediaWriterError::AppendFailed{videoTrackText, error.message()});
    }
    ++videoFrameCount_;
    drainPendingAudio();
    return true;
}

bool MediaWriter::appendAudio(MixedAudioChunk chunk, RationalTime time) {
    const SignpostInterval interval("Writer Audio Append");
    if (!hasAudio_ || finished_) {
        return false;
    }
    if (chunk.interleavedStereo.empty()) {
        throw AudioPipelineError(AudioPipelineError::MalformedPCMBuffer{});
    }
    PendingAudio buffer{std::move(chunk.interleavedStereo), time};
    if (pendingAudio_.size() >= maximumPendingAudioBuffers) {
        ++audioBackpressureDrops_;
        throw MediaWriterError(
            MediaWriterError::AudioBackpressureExceeded{static_cast<std::int64_t>(pendingAudio_.size()) + 1});
    }
    pendingAudio_.push_back(std::move(buffer));
    if (started_) {
        drainPendingAudio();
    }
    return true;
}

void MediaWriter::drainPendingAudio() {
    if (!started_ || !hasAudio_) {
        return;
    }
    if (writer_->status() == platform::Mp4WriterStatus::failed && !pendingAudio_.empty()) {
        throw MediaWriterError(MediaWriterError::AppendFailed{audioTrackText, underlyingError()});
    }
    while (!pendingAudio_.empty() && writer_->isReadyForAudio()) {
        auto& buffer = pendingAudio_.front();
        const auto start = buffer.time.convertScale(48000);
        try {
            if (!start.isNumeric()) {
                throw platform::MediaError(platform::MediaError::Category::invalidInput,
                                           "invalid time " + buffer.time.description());
            }
            // Taken over only when the writer accepts it.
            if (!writer_->appendAudio(std::move(buffer.interleavedStereo), start.value)) {
                return;  // full after all; the buffer stays at the head for the next drain
            }
        } catch (const platform::MediaError& error) {
            throw MediaWriterError(MediaWriterError::AppendFailed{audioTrackText, error.message()});
        }
        pendingAudio_.pop_front();
    }
}

asio::awaitable<void> MediaWriter::finish() {
    const SignpostInterval interval("Writer Finalization");
    if (finished_) {
        co_return;
    }
    if (!started_ || videoFrameCount_ == 0) {
        throw MediaWriterError(MediaWriterError::NoVideoFrames{});
    }
    const double began = HostClock::systemUptime();
    while (!pendingAudio_.empty() && HostClock::systemUptime() - began < audioDrainSeconds) {
        drainPendingAudio();
        if (!pendingAudio_.empty()) {
            co_await sleep(std::chrono::milliseconds(5));
        }
    }
    const auto leftOver = static_cast<std::int64_t>(pendingAudio_.size());
    audioBackpressureDrops_ += leftOver;
    pendingAudio_.clear();
    finished_ = true;

    RecordingDiagnostics::logger().notice(
        "Video slots: " + std::to_string(videoFrameCount_ + videoBackpressureDrops_) + ", repeated " +
        std::to_string(repeatedVideoSlots_) + ", refused by the encoder's queue " + std::to_string(videoBackpressureDrops_) +
        " in " + std::to_string(refusalRuns_) + " runs, the longest " + std::to_string(longestRefusalRun_));

    // The encoder thread completes the file; this actor is free meanwhile.
    Completion<void> completed;
    writer_->finishAsync([completed] { completed.resolve(); });
    co_await completed.value();
    const auto timings = writer_->timings();
    RecordingDiagnostics::logger().notice("Encoder thread: the longest video encode call took " +
                                          std::to_string(timings.longestEncodeMicroseconds / 1000) + " ms, the longest file write " +
                                          std::to_string(timings.longestWriteMicroseconds / 1000) + " ms, " +
                                          std::to_string(timings.slowWrites) + " writes over 50 ms");

    if (writer_->status() == platform::Mp4WriterStatus::completed) {
        if (leftOver > 0) {
            throw MediaWriterError(MediaWriterError::AudioBackpressureExceeded{leftOver});
        }
        co_return;
    }
    const auto description = writer_->errorDescription();
    throw MediaWriterError(MediaWriterError::FinalizationFailed{
        temporaryURL_,
        description ? *description : "Writer status " + std::to_string(static_cast<int>(writer_->status()))});
}

void MediaWriter::cancel() {
    if (finished_) {
        return;
    }
    writer_->cancel();
    finished_ = true;
}

}  // namespace zentavo::core
