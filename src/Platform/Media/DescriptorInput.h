#pragma once

#include "Foundation/Files/UniqueFd.h"
#include "Platform/Media/FFmpegHandles.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <array>
#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zentavo::platform {

// What a file looked like when it was checked. Its owner can put the size and the modification
// time back after rewriting it (`touch -r` does), but not the change time, which the kernel sets
// at every write, truncation or change of times; the device and inode tell the same file from
// another put in its place.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    friend bool operator==(const FileState&, const FileState&) = default;
    friend auto operator<=>(const FileState&, const FileState&) = default;
};

// The state of the file open as `fd`; nothing when it cannot be read.
[[nodiscard]] std::optional<FileState> fileStateOf(int fd);

// The bytes one open of a file read, block by block, each as a digest: what a probe's open saw,
// which an open of the same file in another process may then read and nothing else. A change
// that leaves no trace in the file's state (one within the same tick of the change time's clock)
// still shows as a block whose digest differs, or one the probe never read.
struct ReadBlocks {
    // Aligned blocks of the file; a read is served whole blocks at a time while they are kept.
    static constexpr std::int64_t blockSize = 64 * 1024;
    // SHA-256 cut to 128 bits: finding other bytes for a given digest stays out of reach, and
    // the report of a probe that read a gigabyte of headers stays under a megabyte.
    using Digest = std::array<std::uint8_t, 16>;

    std::map<std::int64_t, Digest> digests;  // by block index

    friend bool operator==(const ReadBlocks&, const ReadBlocks&) = default;
};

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
    // Until ended, every block read is digested into `into` (recording), or must be one of
    // `against` with the same digest, else the read ends as for a changed file (verifying).
    // Either reads whole blocks, each once while it is kept, so both sides read alike.
    void recordBlocks(ReadBlocks* into) { recording_ = into; }
    void verifyBlocks(const ReadBlocks* against) { verifying_ = against; }
    void endBlocks() {
        recording_ = nullptr;
        verifying_ = nullptr;
        block_.clear();
        blockIndex_ = -1;
    }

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
    // Reads at most `wanted` bytes at the current position into `buffer`; FFmpeg's status.
    int readPlain(std::uint8_t* buffer, std::size_t wanted);
    int readBlock(std::uint8_t* buffer, std::size_t wanted);

    std::shared_ptr<const UniqueFd> fd_;
    std::int64_t position_ = 0;
    std::shared_ptr<const std::atomic<bool>> stop_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool stopped_ = false;
    bool timedOut_ = false;
    std::optional<FileState> held_;
    bool changed_ = false;
    ReadBlocks* recording_ = nullptr;
    const ReadBlocks* verifying_ = nullptr;
    std::vector<std::uint8_t> block_;  // the block last read, while recording or verifying
    std::int64_t blockIndex_ = -1;
    AVIOContext* io_ = nullptr;
};

}  // namespace zentavo::platform
