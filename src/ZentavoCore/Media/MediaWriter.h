#pragma once

#include "Foundation/Time/RationalTime.h"
#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Media/Mp4Writer.h"
#include "ZentavoCore/Media/AudioChunks.h"
#include "ZentavoCore/Selection/Geometry.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

namespace zentavo::core {

// Writes one recording to its temporary MP4: constant-rate H.264 or HEVC video from composed
// pixel buffers and, when audio is captured, one AAC track of mixed audio. Times are timeline
// times (the file starts at zero). The file starts with the first video frame; audio that
// arrives before it waits in a bounded queue. Used only from the media pipeline's actor.
//
// The file is written in fragments, so what reached the disk survives a crash; cancel()
// deletes it, and a writer that is destroyed unfinished leaves it for recovery.
class MediaWriter {
public:
    static constexpr std::size_t maximumPendingAudioBuffers = 256;

    // Throws MediaWriterError: cannotStart when the file cannot be created,
    // cannotAddVideoInput / cannotAddAudioInput when an encoder refuses its settings.
    MediaWriter(std::filesystem::path temporaryURL, Size canvasSize, const RecordingSettings& settings);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // True when the frame was taken; false when refused without error (finished, or the
    // encoder's queue is full: a dropped frame, counted, never retried). Throws
    // MediaWriterError cannotStart, appendFailed ("video frame", e.g. a buffer of the wrong
    // size), or the errors of queued audio. A non-empty `overlay` is laid over the picture;
    // the picture is not held once this returns.
    bool appendVideo(const platform::PixelBuffer& pixelBuffer, RationalTime time,
                     const platform::PixelOverlay& overlay = {});
    // As appendVideo, for the slot at `time` showing the picture taken last again, which costs
    // no conversion. Throws appendFailed when no picture was taken yet.
    bool appendRepeatedVideo(RationalTime time);
    // True when the audio was queued or written; false when the writer takes no audio.
    // Throws AudioPipelineError for an empty chunk, MediaWriterError audioBackpressureExceeded
    // when 256 buffers already wait (the chunk is dropped), appendFailed ("mixed audio").
    // The chunk's samples are taken over as they are, not copied.
    bool appendAudio(MixedAudioChunk chunk, RationalTime time);
    // Completes the file, waiting at most 2 s for queued audio. Throws MediaWriterError
    // noVideoFrames, audioBackpressureExceeded (file complete, audio tail lost),
    // finalizationFailed. A second call after finishing returns at once.
    asio::awaitable<void> finish();
    // Abandons the recording: stops writing and deletes the partial file.
    void cancel();

    // Whether a video frame appended now would be taken rather than dropped; before the
    // first frame, whether the writer could start.
    [[nodiscard]] bool isReadyForMoreVideo() const;

    [[nodiscard]] const std::filesystem::path& temporaryURL() const { return temporaryURL_; }
    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] bool finished() const { return finished_; }
    [[nodiscard]] bool hasAudioInput() const { return hasAudio_; }
    [[nodiscard]] std::int64_t videoFrameCount() const { return videoFrameCount_; }
    [[nodiscard]] std::size_t pendingAudioCount() const { return pendingAudio_.size(); }
    [[nodiscard]] std::int64_t videoBackpressureDrops() const { return videoBackpressureDrops_; }
    [[nodiscard]] std::int64_t audioBackpressureDrops() const { return audioBackpressureDrops_; }

private:
    void drainPendingAudio();
    bool appendVideoSlot(RationalTime time, const std::function<bool(std::int64_t)>& append);
    [[nodiscard]] std::string underlyingError() const;
    void startIfNeeded();

    std::filesystem::path temporaryURL_;
    std::unique_ptr<platform::Mp4Writer> writer_;
    bool hasAudio_ = false;
    int framesPerSecond_ = 30;
    bool started_ = false;
    bool finished_ = false;
    std::int64_t videoFrameCount_ = 0;
    // Mixed 48 kHz interleaved stereo blocks and their session times, as the mixer made them.
    struct PendingAudio {
        std::vector<float> interleavedStereo;
        RationalTime time;
    };
    std::deque<PendingAudio> pendingAudio_;
    std::int64_t videoBackpressureDrops_ = 0;
    std::int64_t audioBackpressureDrops_ = 0;
    // What the slots held, told in the log when the file is finished: a lost repaint is either
    // a slot the capture gave no new picture (a repeat) or one the encoder refused.
    std::int64_t repeatedVideoSlots_ = 0;
    std::int64_t refusalRun_ = 0;
    std::int64_t refusalRuns_ = 0;
    std::int64_t longestRefusalRun_ = 0;
};

}  // namespace zentavo::core
