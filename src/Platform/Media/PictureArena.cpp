/*
 * Hands out video frames whose pixels lie in equal slots of one memory block. The layout of a slot
 * is worked out once, when the arena is made; taking a frame then picks a slot number under the
 * mutex and points a new AVFrame at that slot. FFmpeg calls back when the last reference to the
 * frame's buffer goes, and the slot number returns to the free list. Each buffer holds a shared
 * pointer to the arena, so an arena must be owned by a shared_ptr, as the factory ensures.
 */
#include "Platform/Media/PictureArena.h"

#include "Platform/Media/MediaError.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <array>
#include <limits>

namespace zentavo::platform {

namespace {

// Rows aligned for the widest SIMD loads of the converters and encoders, as FFmpeg aligns its own.
constexpr int rowAlignment = 64;
// What FFmpeg leaves past a picture's last row for the readers that load a whole vector at its end.
constexpr std::size_t tailPadding = 64;

struct Layout {
    std::array<int, 4> linesizes{};
    std::size_t bytes = 0;
};

Layout layoutOf(AVPixelFormat format, int width, int height) {
    Layout layout;
    if (av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0 ||
        av_image_fill_linesizes(layout.linesizes.data(), format, width) < 0) {
        throw MediaError(MediaError::Category::codec, "Cannot lay out a video frame.");
    }
    // Rounds each row up to a multiple of 64: 1920 bytes stay 1920, 1928 become 1984, and the zero
    // of an unused plane stays zero.
    for (int& linesize : layout.linesizes) linesize = (linesize + rowAlignment - 1) / rowAlignment * rowAlignment;
    std::array<std::uint8_t*, 4> planes{};
    // With a null base the pointers are of no use; the call is made for its result, the total size
    // of the planes.
    const int size = av_image_fill_pointers(planes.data(), format, height, nullptr, layout.linesizes.data());
    if (size < 0) throw MediaError(MediaError::Category::codec, "Cannot lay out a video frame.");
    // A slot is a multiple of the alignment too, so every slot starts as well aligned as the block
    // does.
    layout.bytes = (static_cast<std::size_t>(size) + tailPadding + rowAlignment - 1) / rowAlignment * rowAlignment;
    return layout;
}

}  // namespace

std::shared_ptr<PictureArena> PictureArena::make(AVPixelFormat format, int width, int height, std::size_t capacity) {
    const Layout layout = layoutOf(format, width, height);
    // Dividing instead of multiplying finds an overflow of the block size before it can happen.
    if (capacity == 0 || layout.bytes > std::numeric_limits<std::size_t>::max() / capacity) return nullptr;
    FrameMemory block = allocateFrameMemory(layout.bytes * capacity, rowAlignment);
    if (!block) return nullptr;
    return std::shared_ptr<PictureArena>(
        new PictureArena(format, width, height, layout.linesizes, layout.bytes, capacity, std::move(block)));
}

PictureArena::PictureArena(AVPixelFormat format, int width, int height, std::array<int, 4> linesizes,
                           std::size_t slotBytes, std::size_t capacity, FrameMemory block)
    : format_(format),
      width_(width),
      height_(height),
      linesizes_(linesizes),
      slotBytes_(slotBytes),
      capacity_(capacity),
      block_(std::move(block)) {}

FramePtr PictureArena::take() {
    std::size_t slot = 0;
    {
        const std::lock_guard lock(mutex_);
        if (!freeSlots_.empty()) {
            // The slot returned last goes out first, and an untouched slot only when none has been
            // returned, so pages already written are used again before new ones are taken.
            slot = freeSlots_.back();
            freeSlots_.pop_back();
        } else if (nextSlot_ < capacity_) {
            slot = nextSlot_++;
        } else {
            return {};
        }
    }
    std::uint8_t* bytes = block_.get() + slot * slotBytes_;
    FramePtr frame(av_frame_alloc());
    // Each reference to the picture's buffer keeps the arena, so the block outlives every picture.
    auto owner = std::make_unique<std::shared_ptr<PictureArena>>(shared_from_this());
    // The buffer gets only the raw pointer; the unique_ptr keeps ownership until the buffer
    // exists, so a failure here leaks nothing.
    AVBufferRef* buffer = frame ? av_buffer_create(bytes, slotBytes_, &PictureArena::giveBack, owner.get(), 0) : nullptr;
    if (buffer == nullptr) {
        const std::lock_guard lock(mutex_);
        freeSlots_.push_back(slot);
        throw MediaError(MediaError::Category::codec, "Cannot allocate a video frame.");
    }
    (void)owner.release();
    frame->buf[0] = buffer;
    frame->format = format_;
    frame->width = width_;
    frame->height = height_;
    for (std::size_t i = 0; i < linesizes_.size(); ++i) frame->linesize[i] = linesizes_[i];
    (void)av_image_fill_pointers(frame->data, format_, height_, bytes, frame->linesize);
    return frame;
}

void PictureArena::giveBack(void* owner, std::uint8_t* data) {
    // Takes back the pointer released in take. It is declared before the lock and so destroyed
    // after it: if this was the last reference to the arena, the mutex is already unlocked when
    // the arena goes.
    const std::unique_ptr<std::shared_ptr<PictureArena>> kept(static_cast<std::shared_ptr<PictureArena>*>(owner));
    PictureArena& arena = **kept;
    const auto slot = static_cast<std::size_t>(data - arena.block_.get()) / arena.slotBytes_;
    const std::lock_guard lock(arena.mutex_);
    arena.freeSlots_.push_back(slot);
}

}  // namespace zentavo::platform
