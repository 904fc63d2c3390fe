#pragma once

#include "Foundation/Files/UniqueFd.h"
#include "Platform/Media/FFmpegHandles.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace zentavo::platform {

// What a file looked like when it was checked: a file that grows, shrinks or is written to
// afterwards shows another size or modification time.
struct FileState {
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const FileState&, const FileState&) = default;
};

// The state of the file open as `fd`; nothing when it cannot be read.
[[nodiscard]] std::optional<FileState> fileStateOf(int fd);

// FFmpeg's reader over an open file descriptor: reads and seeks go to the descriptor and
// nowhere else, so no protocol is chosen and no name is ever looked up or taken for an address.
// Reads use pread at a position of its own, so one descriptor may feed several inputs at once
// (and a child process sharing it) without their positions meeting. A stop flag and a deadline
// end reads and FFmpeg's waits promptly. The demuxer opened on it must be closed before it.
class DescriptorInput {
public:
    // Throws MediaError (codec) when FFmpeg cannot allocate the reader.
    explicit DescriptorInput(std::shared_ptr<const UniqueFd> fd);
    ~DescriptorInput();
    DescriptorInput(const DescriptorInput&) = delete;
    DescriptorInput& operator=(const DescriptorInput&) = delete;

    [[nodiscard]] AVIOContext* get() const { return io_; }

    // Opens a demuxer on the descriptor: `format` forces one, else the bytes decide among
    // `allowedDemuxers` (a comma list; null allows any). No demuxer may open a further file
    // (playlists, concatenation lists, references). Returns FFmpeg's status; `opened` holds
    // the demuxer on success.
    [[nodiscard]] int openDemuxer(const AVInputFormat* format, const char* allowedDemuxers, InputFormatPtr& opened);

    // When set and true, reads and waits end with AVERROR_EXIT.
    void setStop(std::shared_ptr<const std::atomic<bool>> stop) { stop_ = std::move(stop); }
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }
    // Reads no further than the state's size, and ends every read (AVERROR_EXIT) once the file
    // no longer has that state: what is read is what was checked, or nothing.
    void holdTo(FileState state) { held_ = state; }

    // Whether a read ended because of the stop flag, or of the deadline.
    [[nodiscard]] bool stopped() const { return stopped_; }
    [[nodiscard]] bool timedOut() const { return timedOut_; }
    [[nodiscard]] bool stopRequested() const { return stop_ && stop_->load(); }
    // Whether a read found the file changed since the state it is held to.
    [[nodiscard]] bool changed() const { return changed_; }

private:
    static int read(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    static int interrupt(void* opaque);
    bool shouldEnd();

    std::shared_ptr<const UniqueFd> fd_;
    std::int64_t position_ = 0;
    std::shared_ptr<const std::atomic<bool>> stop_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool stopped_ = false;
    bool timedOut_ = false;
    std::optional<FileState> held_;
    bool changed_ = false;
    AVIOContext* io_ = nullptr;
};

}  // namespace zentavo::platform
