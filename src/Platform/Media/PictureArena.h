#pragma once

#include "Platform/Graphics/FrameMemory.h"
#include "Platform/Media/FFmpegHandles.h"

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace zentavo::platform {

// Pictures of one size and format, carved one after another from one block of memory that asks
// for 2 MiB pages (see allocateFrameMemory). A picture's first conversion writes every page of
// it: in 4 KiB pages a fresh 1080p picture was 760 faults, 12-18 ms of processor time, and an
// encoder's pictures are made in the first second of a session, as its queue fills behind the
// encoder warming up and the machine is busiest. The block is only reserved; a picture's pages
// are taken when it is first written, so the memory held grows a picture at a time as before.
//
// A picture holds its slot, and the arena, until its last reference goes: pictures may outlive
// the one who made the arena. Thread-safe.
class PictureArena : public std::enable_shared_from_this<PictureArena> {
public:
    // Null when the block cannot be had (the caller then allocates each picture itself). Throws
    // MediaError for a size or format FFmpeg cannot lay out.
    [[nodiscard]] static std::shared_ptr<PictureArena> make(AVPixelFormat format, int width, int height,
                                                            std::size_t capacity);

    // A picture in a free slot, its planes laid out as av_frame_get_buffer would; null when every
    // slot is out. Throws MediaError when FFmpeg cannot allocate the frame itself.
    [[nodiscard]] FramePtr take();

private:
    PictureArena(AVPixelFormat format, int width, int height, std::array<int, 4> linesizes, std::size_t slotBytes,
                 std::size_t capacity, FrameMemory block);
    static void giveBack(void* owner, std::uint8_t* data);

    AVPixelFormat format_;
    int width_;
    int height_;
    std::array<int, 4> linesizes_;
    std::size_t slotBytes_;
    std::size_t capacity_;
    FrameMemory block_;
    std::mutex mutex_;
    std::vector<std::size_t> freeSlots_;
    std::size_t nextSlot_ = 0;
};

}  // namespace zentavo::platform
