#pragma once

#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/Graphics/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform {

enum class VideoCodec { h264, hevc };

// The file family written. All three are ISO base media files; they differ in brand and in
// what players expect inside (m4a holds audio only).
enum class MovieContainer { mp4, mov, m4a };

struct Mp4WriterConfiguration {
    std::filesystem::path path;
    MovieContainer container = MovieContainer::mp4;
    // An audio-only file (an m4a) has no video track; the video fields are then not read.
    bool includesVideo = true;
    int width = 0;
    int height = 0;
    VideoCodec codec = VideoCodec::h264;
    int framesPerSecond = 30;
    // The frame rate is framesPerSecond / frameRateDenominator: 30000 / 1001 for 29.97.
    int frameRateDenominator = 1;
    std::int64_t videoBitRate = 0;
    // Encode at this constant quality (x264 / x265 CRF) instead of videoBitRate, which is then
    // not read.
    std::optional<int> constantRateFactor;
    // At most this many frames between two key frames.
    int keyFrameInterval = 60;
    // One AAC track, 48 kHz stereo, fed with interleaved float samples.
    bool includesAudio = false;
    std::int64_t audioBitRate = 192'000;
    // Encoder speed preset; empty selects defaultPreset(codec).
    std::string preset;
    // At most this many frame threads for the video encoder; 0 leaves them to the writer (one
    // and a half per core, at most six). Each thread holds pictures of its own, so a writer that
    // need not keep up with real time can trade some speed for memory here.
    int mostEncoderThreads = 0;
    // Frames waiting for the encoder thread. Each holds a reference to its pixel buffer, so a
    // capture pool needs this many buffers beyond its own.
    std::size_t videoQueueCapacity = 8;
    // Seconds of sound waiting for the encoder thread. Counted in time, not in blocks: a source
    // that delivers seconds at once hands them over as hundreds of short blocks together, and
    // on a loaded machine the encoder may be in one slow picture meanwhile. Ten seconds of
    // stereo floats are about 4 MB.
    int audioQueueSeconds = 10;
    // Fragmented while writing (see below). A finished export that is not a recording may be
    // written as one plain movie instead, optionally with its index in front for streaming.
    bool fragmented = true;
    bool fastStart = false;
};

// Numbered like the platform writer statuses the recorder reports ("writer status 3").
enum class Mp4WriterStatus { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

// Writes an MP4 with one H.264 (High profile) or HEVC (tagged hvc1) video track at a constant
// frame rate without B-frames, and optionally one AAC track.
//
// Appending only queues: BGRA to YUV conversion, encoding and muxing run on the writer's own
// thread, and a full queue is reported as "not ready" rather than blocking the caller.
//
// Every slot is a frame of its own, but for runs of repeated slots longer than ten seconds (a
// stall): up to the run's last ten seconds, whose slots are frames again, its picture is held in
// samples of up to an hour. Filling a stall costs ten seconds of repeats and one an hour.
//
// While writing, the file is fragmented MP4: every fragment is complete on disk once written,
// so a recording interrupted by a crash or power loss keeps everything up to its last fragment
// and still opens. finish() adds the fragment index; the file then needs no repair.
class Mp4Writer {
public:
    // Opens the file and sets up the encoders. Throws MediaError: io when the file cannot be
    // created, videoTrack / audioTrack when an encoder refuses its settings, invalidInput for a
    // size or rate that cannot be encoded. Nothing is left on disk after a failure.
    explicit Mp4Writer(Mp4WriterConfiguration configuration);
    // Stops the encoder thread without finishing: the file stays as it is, fragments intact.
    // The empty file of a writer that never started is removed.
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    static std::string defaultPreset(VideoCodec codec);

    // Writes the file header and starts the encoder thread. Returns false (with the reason in
    // errorDescription()) when the header cannot be written; status() is then failed.
    bool start();

    [[nodiscard]] Mp4WriterStatus status() const;
    [[nodiscard]] std::optional<std::string> errorDescription() const;
    [[nodiscard]] const Mp4WriterConfiguration& configuration() const;

    [[nodiscard]] bool isReadyForVideo() const;
    [[nodiscard]] bool isReadyForAudio() const;

    // Queues a frame for slot `frameIndex` (in 1 / framesPerSecond), with a non-empty `overlay`
    // laid over it. The frame is converted to the encoder's format before this returns and is
    // not held afterwards. Returns false without queueing (or converting) when the queue is
    // full. Throws MediaError: invalidInput for an empty buffer, a buffer whose size differs
    // from the track's, or an index not after the previous one; state when the writer is not
    // writing (the text is the writer's error when it failed).
    bool appendVideo(const PixelBuffer& frame, std::int64_t frameIndex, const PixelOverlay& overlay = {});
    // Queues a repeat of the last queued frame for every slot through `frameIndex`, without
    // converting anything. Returns false when the queue is full; throws as appendVideo, and
    // state when no frame was queued yet.
    bool appendRepeatedVideo(std::int64_t frameIndex);

    // Queues 48 kHz interleaved stereo samples starting at `startSample` (in 1 / 48000).
    // A gap to the previous block is filled with silence and an overlap is cut off, so the
    // track stays continuous. Returns false when the queue is full; throws like appendVideo,
    // and state when the writer has no audio track. The samples are moved from only when they
    // are taken: a refused block is still the caller's to offer again.
    bool appendAudio(std::vector<float>&& interleavedStereo, std::int64_t startSample);
    bool appendAudio(const std::vector<float>& interleavedStereo, std::int64_t startSample);

    // Encodes what is queued, flushes the encoders and completes the file, then calls
    // `completion` on the writer's thread (or at once when the writer is not writing).
    // status() is completed or failed afterwards.
    void finishAsync(std::function<void()> completion);
    // Blocking form of finishAsync; returns status().
    Mp4WriterStatus finish();

    // Drops what is queued, stops the encoder and deletes the file. The encoder stops after the
    // picture it is encoding, also in the middle of a run of repeats or of the last ones a
    // finish writes (that finish then leaves the file incomplete).
    void cancel();

    // Frames whose encoded data has been handed to the file.
    [[nodiscard]] std::int64_t writtenVideoFrames() const;

    // Where the encoder thread's time went, for the log: its longest wait in the video encoder
    // and in the file's writes, in microseconds, and how many writes took longer than 50 ms.
    struct Timings {
        std::int64_t longestEncodeMicroseconds = 0;
        std::int64_t longestWriteMicroseconds = 0;
        std::int64_t slowWrites = 0;
    };
    [[nodiscard]] Timings timings() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentavo::platform
