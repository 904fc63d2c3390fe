#pragma once

#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Media/DecodeBudget.h"
#include "Platform/Media/MediaSourceFile.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace zentavo::platform {

class MediaProbeCache;
class SharedMediaInput;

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

// What reading one media file may cost, and how a reader is stopped from outside. A file is
// opened only as a regular local file (a FIFO, socket or device is refused without waiting) and
// handed to FFmpeg as bytes, never as an address: no protocol is ever chosen from its name, and
// no demuxer may open a further file (playlists, concatenation lists, external references).
struct MediaReadPolicy {
    // Largest picture (width × height) a decoder may produce, the one bound of a picture's size
    // from a project's import to its export. Decoded, a 40-megapixel picture holds 160 MB as
    // BGRA and up to twice that in its decoder's own format (16-bit RGBA): one decode stays far
    // within what an export may hold, where the 16384 × 8192 pictures an export once took held
    // a gigabyte. Photos of the common cameras and phones (12 to 24 megapixels) are well within.
    static constexpr std::int64_t defaultMaximumPixels = 40'000'000;
    // Entries one sample table (or all fragment runs of a track), a Matroska file's cues or a
    // Core Audio packet table may declare; each becomes an index entry in memory, so a tiny file
    // declaring millions of frames is refused up front.
    static constexpr std::int64_t defaultMaximumIndexEntries = 5'000'000;

    std::int64_t maximumPixels = defaultMaximumPixels;
    std::int64_t maximumIndexEntries = defaultMaximumIndexEntries;
    // Opening and reading the stream information must end within this time.
    std::chrono::steady_clock::duration openTimeLimit = std::chrono::seconds(30);
    // Before a file is opened here it is opened once in a child process under these bounds
    // (address space, processor time, wall-clock time). FFmpeg builds a file's whole index
    // inside the open, where no stop or deadline of ours reaches, and a file of kilobytes can
    // make that index gigabytes: only what opened within them is opened here, and no larger.
    std::int64_t probeMemoryLimit = 512LL << 20;
    std::chrono::seconds probeProcessorLimit = std::chrono::seconds(20);
    std::chrono::steady_clock::duration probeTimeLimit = std::chrono::seconds(30);
    // Decoding one picture may take no longer than this; no decoder can be stopped inside a
    // picture, so what one picture may cost is bounded before it is decoded, and this ends the
    // reading of a file whose pictures still cost more.
    std::chrono::steady_clock::duration pictureTimeLimit = std::chrono::seconds(10);
    // What reading pictures may take over more than one (a layer's, an export's): every open of
    // a file (with its probe) and every decode is charged to each, and refused once one is spent.
    DecodeBudgets decodeBudgets;
    // When set and true, every read ends promptly with MediaError (category state).
    std::shared_ptr<const std::atomic<bool>> stop;
    // When set, a file whose state was probed already under these bounds (under another name,
    // or for another reader) is not probed again: its open is bounded by that measurement.
    // Every reader sharing one must read under the same bounds.
    std::shared_ptr<MediaProbeCache> probes;
};

// Opens media files for reading. Every failure throws MediaError with FFmpeg's description;
// a file that does not exist, cannot be read or is not a regular file is in the io category;
// a file beyond the policy's bounds is invalidInput ("<name> is too large or too complex to
// read." when its probe was killed; "<name> takes too long to decode for <scope>." past a
// decode budget), a stopped read is state. Every open is preceded by the isolated probe of
// IsolatedMediaProbe.h, and reads only the bytes the probe's open read, as it read them; a file
// whose state (device, inode, size, modification or change time) or bytes differ from what was
// checked is refused in the io category ("<name> changed while it was being read."). A path is
// opened once, as MediaSourceFile::open does; a MediaSourceFile is read through its descriptor
// and never looked up again.
class MediaFileReader {
public:
    [[nodiscard]] static MediaFileDescription describe(const std::filesystem::path& file,
                                                       const MediaReadPolicy& policy = {});
    [[nodiscard]] static MediaFileDescription describe(const MediaSourceFile& file, const MediaReadPolicy& policy = {});
    // How many times this process has opened and parsed a media file (each costs reading the
    // file's headers and building its index); for checking that a file is not parsed in vain.
    [[nodiscard]] static std::uint64_t filesOpened();
};

// A media file opened and parsed once: its description, and its parsed demuxer, which every
// reader made from it shares, so that the file is opened and indexed once however many tracks
// and clips read it. Readers keep their own places in the file and their own policies; they may
// run on different threads.
class OpenedMediaFile {
public:
    // Throws as MediaFileReader::describe does.
    [[nodiscard]] static std::shared_ptr<OpenedMediaFile> open(const std::filesystem::path& file,
                                                               const MediaReadPolicy& policy = {});
    [[nodiscard]] static std::shared_ptr<OpenedMediaFile> open(const MediaSourceFile& file,
                                                               const MediaReadPolicy& policy = {});
    ~OpenedMediaFile();
    OpenedMediaFile(const OpenedMediaFile&) = delete;
    OpenedMediaFile& operator=(const OpenedMediaFile&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const;
    [[nodiscard]] const MediaFileDescription& description() const;
    // The same parsed file reached by another of its names (a hard link): readers made from it
    // share this one's demuxer, and their errors name `path`.
    [[nodiscard]] std::shared_ptr<OpenedMediaFile> underName(std::filesystem::path path) const;
    // Whether `other` reads through this one's demuxer: the same open of the same file, under
    // any of its names.
    [[nodiscard]] bool sharesDemuxerWith(const OpenedMediaFile& other) const;

    struct Impl;
    explicit OpenedMediaFile(std::unique_ptr<Impl> impl);

private:
    friend class VideoFrameSource;
    friend class AudioSampleSource;
    std::unique_ptr<Impl> impl_;
};

// The pictures of a file's first video track as premultiplied BGRA, looked up by time. Reading
// forward decodes each frame once; an earlier time or a jump far ahead seeks. Not thread-safe:
// one reader belongs to one consumer.
class VideoFrameSource {
public:
    // Throws MediaError when the file cannot be opened or has no decodable video track.
    explicit VideoFrameSource(const std::filesystem::path& file, const MediaReadPolicy& policy = {});
    explicit VideoFrameSource(const MediaSourceFile& file, const MediaReadPolicy& policy = {});
    // Reads `file` through its shared demuxer, under `policy` (its stop and picture bound).
    VideoFrameSource(const OpenedMediaFile& file, const MediaReadPolicy& policy);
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
    VideoFrameSource(std::shared_ptr<SharedMediaInput> input, const std::filesystem::path& file,
                     const MediaReadPolicy& policy);
    std::unique_ptr<Impl> impl_;
};

// The first audio track of a file from a start time on, as 48 kHz interleaved stereo float.
class AudioSampleSource {
public:
    // Throws MediaError when the file cannot be opened or has no decodable audio track.
    AudioSampleSource(const std::filesystem::path& file, double startSeconds, const MediaReadPolicy& policy = {});
    // As VideoFrameSource's: through the file's shared demuxer.
    AudioSampleSource(const OpenedMediaFile& file, double startSeconds, const MediaReadPolicy& policy);
    ~AudioSampleSource();
    AudioSampleSource(const AudioSampleSource&) = delete;
    AudioSampleSource& operator=(const AudioSampleSource&) = delete;

    // The next `frames` frames (2 × frames floats); silence past the end of the track.
    [[nodiscard]] std::vector<float> read(std::int64_t frames);

    struct Impl;

private:
    AudioSampleSource(std::shared_ptr<SharedMediaInput> input, const std::filesystem::path& file, double startSeconds,
                      const MediaReadPolicy& policy);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentavo::platform
