#pragma once

#include "Platform/Graphics/PixelBuffer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace zentavo::platform {

// What any media file FFmpeg can open (a movie, a sound file, a still picture) says about
// itself, as a player sees it before decoding.
struct MediaFileDescription {
    // Of the whole file; absent when the container states none (a still picture, a stream).
    std::optional<double> durationSeconds;
    bool hasVideo = false;
    // First video track: the coded picture size and the matrix (a, b, c, d, tx, ty) that maps
    // a stored point (x, y) to (a·x + c·y + tx, b·x + d·y + ty) when it is shown.
    double naturalWidth = 0;
    double naturalHeight = 0;
    std::array<double, 6> preferredTransform{1, 0, 0, 1, 0, 0};
    // Frames per second the first video track states; 0 when it states none.
    double nominalFrameRate = 0;
    bool hasAudio = false;
};

// Opens media files for reading. Every failure throws MediaError with FFmpeg's description;
// a file that does not exist or cannot be read is in the io category.
class MediaFileReader {
public:
    [[nodiscard]] static MediaFileDescription describe(const std::filesystem::path& file);
};

// The pictures of a file's first video track as premultiplied BGRA, looked up by time. Reading
// forward decodes each frame once; an earlier time or a jump far ahead seeks. Not thread-safe:
// one reader belongs to one consumer.
class VideoFrameSource {
public:
    // Throws MediaError when the file cannot be opened or has no decodable video track.
    explicit VideoFrameSource(const std::filesystem::path& file);
    ~VideoFrameSource();
    VideoFrameSource(const VideoFrameSource&) = delete;
    VideoFrameSource& operator=(const VideoFrameSource&) = delete;

    [[nodiscard]] int width() const;
    [[nodiscard]] int height() const;

    // The picture shown at `seconds` of the file's own time: the last frame that starts at or
    // before it, or the first frame for an earlier time. Empty only when the track yields no
    // frame at all. Throws MediaError when decoding fails.
    [[nodiscard]] PixelBuffer frameAt(double seconds);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The first audio track of a file from a start time on, as 48 kHz interleaved stereo float.
class AudioSampleSource {
public:
    // Throws MediaError when the file cannot be opened or has no decodable audio track.
    AudioSampleSource(const std::filesystem::path& file, double startSeconds);
    ~AudioSampleSource();
    AudioSampleSource(const AudioSampleSource&) = delete;
    AudioSampleSource& operator=(const AudioSampleSource&) = delete;

    // The next `frames` frames (2 × frames floats); silence past the end of the track.
    [[nodiscard]] std::vector<float> read(std::int64_t frames);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentavo::platform
