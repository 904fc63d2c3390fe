/*
 * Feeds FFmpeg's demuxers from an open descriptor through a custom AVIOContext whose callbacks are
 * read and seek. A read first asks shouldEnd, then compares the file with the held state if there
 * is one, and goes on to readBlock while blocks are recorded or verified, or else to readPlain.
 * They share position_, which seek moves without touching the descriptor's own offset. The flags
 * for stopped, timed out and changed are set along the way and never cleared, so the owner can
 * tell afterwards why FFmpeg gave up.
 */
#include "Platform/Media/DescriptorInput.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Media/MediaError.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zentavo::platform {
namespace {

// Equal to ReadBlocks::blockSize, so a buffer filled from an aligned position can be served from
// one block.
constexpr int ioBufferSize = 64 * 1024;

// A demuxer asking for another file or address gets none.
int refuseFurtherInput(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

std::optional<FileState> fileStateOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return FileState{static_cast<std::uint64_t>(status.st_dev),         static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size),         static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     static_cast<std::int64_t>(status.st_mtim.tv_nsec), static_cast<std::int64_t>(status.st_ctim.tv_sec),
                     static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

DescriptorInput::DescriptorInput(std::shared_ptr<const UniqueFd> fd) : fd_(std::move(fd)) {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferSize));
    if (buffer == nullptr) throw MediaError(MediaError::Category::codec, "Cannot allocate a read buffer.");
    // The zero makes the context read-only. `this` comes back as `opaque` in both callbacks, so
    // the object must keep its address while the context lives.
    io_ = avio_alloc_context(buffer, ioBufferSize, 0, this, read, nullptr, seek);
    if (io_ == nullptr) {
        // The buffer still belongs to this constructor, and the destructor does not run after a
        // throw.
        av_free(buffer);
        throw MediaError(MediaError::Category::codec, "Cannot allocate a reader.");
    }
}

DescriptorInput::~DescriptorInput() {
    // FFmpeg may have swapped the buffer for one of its own size: free the one it holds.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
}

int DescriptorInput::openDemuxer(const AVInputFormat* format, const char* allowedDemuxers, InputFormatPtr& opened) {
    // Reads the file's headers, as far as the format needs.
    const ScopedBlockingCall blocking("open a media file");
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) return AVERROR(ENOMEM);
    context->pb = io_;
    // Marks the reader as the caller's: closing the demuxer leaves io_ for the destructor to free.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = {interrupt, this};
    context->io_open = refuseFurtherInput;
    AVDictionary* options = nullptr;
    // Nothing is opened by name; should a demuxer still try, no protocol is there to take it.
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    if (allowedDemuxers != nullptr) av_dict_set(&options, "format_whitelist", allowedDemuxers, 0);
    // The bytes decide the format; the empty name is never read as an address.
    const int status = avformat_open_input(&context, "", format, &options);
    av_dict_free(&options);
    // On failure FFmpeg has freed the context already.
    if (status >= 0) opened.reset(context);
    return status;
}

// Runs before each read and whenever FFmpeg polls interrupt. Once a flag is set, later calls
// return true even if the stop flag drops or the deadline is moved.
bool DescriptorInput::shouldEnd() {
    if (stop_ && stop_->load()) stopped_ = true;
    if (deadline_ && std::chrono::steady_clock::now() > *deadline_) timedOut_ = true;
    return stopped_ || timedOut_;
}

int DescriptorInput::read(void* opaque, std::uint8_t* buffer, int size) {
    auto& input = *static_cast<DescriptorInput*>(opaque);
    if (input.shouldEnd()) return AVERROR_EXIT;
    std::size_t wanted = static_cast<std::size_t>(size);
    if (input.held_) {
        // One fstat per read of up to 64 KiB: far cheaper than the read it guards.
        if (input.changed_ || fileStateOf(input.fd_->get()) != input.held_) {
            // A failed fstat gives no state, which differs from held_ too and so counts as a
            // change. With the flag set, later held reads end here without another fstat.
            input.changed_ = true;
            return AVERROR_EXIT;
        }
        if (input.position_ >= input.held_->size) return AVERROR_EOF;
        // With a held size of 100,000 and position 98,304, a request for 65,536 bytes is cut to
        // 1,696.
        wanted = static_cast<std::size_t>(std::min<std::int64_t>(size, input.held_->size - input.position_));
    }
    if (input.recording_ != nullptr || input.verifying_ != nullptr) return input.readBlock(buffer, wanted);
    return input.readPlain(buffer, wanted);
}

int DescriptorInput::readPlain(std::uint8_t* buffer, std::size_t wanted) {
    while (true) {
        const ssize_t count = ::pread(fd_->get(), buffer, wanted, position_);
        if (count > 0) {
            position_ += count;
            return static_cast<int>(count);
        }
        // FFmpeg wants the end of the file as AVERROR_EOF, not as a count of zero.
        if (count == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

// Serves the request from the block around position_, loading it first unless it is the one kept.
// Position 70,000 lies in block 1, which starts at 65,536, so the offset is 4,464 and at most
// 61,072 bytes are returned; FFmpeg calls again for more.
int DescriptorInput::readBlock(std::uint8_t* buffer, std::size_t wanted) {
    const std::int64_t index = position_ / ReadBlocks::blockSize;
    if (index != blockIndex_) {
        // Forgotten before block_ is overwritten and set again only after the digest has passed,
        // so a failed load or a mismatch is never served as a kept block.
        blockIndex_ = -1;
        const std::int64_t start = index * ReadBlocks::blockSize;
        std::int64_t end = start + ReadBlocks::blockSize;
        if (held_) end = std::min(end, held_->size);
        block_.resize(static_cast<std::size_t>(std::max<std::int64_t>(end - start, 0)));
        std::size_t done = 0;
        while (done < block_.size()) {
            const ssize_t count =
                ::pread(fd_->get(), block_.data() + done, block_.size() - done, start + static_cast<std::int64_t>(done));
            if (count > 0) {
                done += static_cast<std::size_t>(count);
            } else if (count == 0) {
                // The file ended inside the block or before it: whatever was read, even nothing,
                // is digested at that length.
                break;
            } else if (errno != EINTR) {
                return AVERROR(errno);
            }
        }
        block_.resize(done);
        const Sha256Digest full = sha256(block_);
        ReadBlocks::Digest digest{};
        std::copy_n(full.begin(), digest.size(), digest.begin());
        if (recording_ != nullptr) recording_->digests[index] = digest;
        if (verifying_ != nullptr) {
            const auto found = verifying_->digests.find(index);
            if (found == verifying_->digests.end() || found->second != digest) {
                changed_ = true;
                return AVERROR_EXIT;
            }
        }
        blockIndex_ = index;
    }
    const std::int64_t offset = position_ - blockIndex_ * ReadBlocks::blockSize;
    if (offset >= static_cast<std::int64_t>(block_.size())) return AVERROR_EOF;
    const std::size_t count = std::min(wanted, block_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, block_.data() + offset, count);
    position_ += static_cast<std::int64_t>(count);
    return static_cast<int>(count);
}

// Only position_ moves. A target past the end is accepted and shows as end of file at the next
// read.
std::int64_t DescriptorInput::seek(void* opaque, std::int64_t offset, int whence) {
    auto& input = *static_cast<DescriptorInput*>(opaque);
    struct stat status {};
    const auto size = [&]() -> std::int64_t {
        if (input.held_) return input.held_->size;
        return ::fstat(input.fd_->get(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : AVERROR(errno);
    };
    // FFmpeg may combine this flag with the mode; left in, it would match no case below.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size();
    std::int64_t target = 0;
    switch (whence) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = input.position_ + offset; break;
        case SEEK_END: {
            const std::int64_t end = size();
            // size() reports failure as a negative error code, which must not be added to the
            // offset as if it were a length.
            if (end < 0) return end;
            target = end + offset;
            break;
        }
        default: return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    input.position_ = target;
    return target;
}

int DescriptorInput::interrupt(void* opaque) { return static_cast<DescriptorInput*>(opaque)->shouldEnd() ? 1 : 0; }

}  // namespace zentavo::platform
