/*
 * Creates picture memory and guards access to it through handles that share one Storage. A size is
 * checked before any memory is requested, so the stride and byte count worked out from it stay in
 * range. Size, pixels and the frozen flag live in the shared block, so a freeze through one handle
 * shows in its copies. An empty handle reports zeros and null instead of failing.
 */
#include "Platform/Graphics/PixelBuffer.h"

#include "Platform/Graphics/FrameMemory.h"
#include "Platform/Graphics/GraphicsError.h"
#include "Platform/Graphics/PixelBufferStorage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zentavo::platform {

namespace {
// 64 bytes keeps every row aligned for the widest SIMD loads libyuv and the encoders use.
constexpr std::size_t rowAlignment = 64;
// Larger than any canvas the recorder produces (8K is 7680) while keeping sizes far from overflow.
constexpr int maximumSide = 16384;

void checkSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > maximumSide || height > maximumSide) {
        throw GraphicsError("Invalid pixel buffer size " + std::to_string(width) + "x" + std::to_string(height) + ".");
    }
}
}  // namespace

// Rounds the row up to whole 64-byte steps: 1366 pixels take 5464 bytes, giving a stride of 5504.
// Code walking rows must step by this, not by width times four.
std::size_t PixelBuffer::strideFor(int width) {
    const auto bytes = static_cast<std::size_t>(width) * bytesPerPixel;
    return (bytes + rowAlignment - 1) / rowAlignment * rowAlignment;
}

void PixelBuffer::Storage::validate(int width, int height) { checkSize(width, height); }

std::unique_ptr<PixelBuffer::Storage> PixelBuffer::Storage::make(int width, int height) {
    checkSize(width, height);
    auto storage = std::make_unique<Storage>();
    storage->width = width;
    storage->height = height;
    storage->stride = strideFor(width);
    const std::size_t size = storage->stride * static_cast<std::size_t>(height);
    storage->bytes = allocateFrameMemory(size, rowAlignment);
    if (!storage->bytes) {
        throw GraphicsError("Cannot allocate a " + std::to_string(width) + "x" + std::to_string(height) +
                            " pixel buffer.");
    }
    return storage;
}

PixelBuffer PixelBuffer::allocate(int width, int height) {
    return PixelBuffer(std::shared_ptr<Storage>(Storage::make(width, height)));
}

int PixelBuffer::width() const { return storage_ ? storage_->width : 0; }
int PixelBuffer::height() const { return storage_ ? storage_->height : 0; }
std::size_t PixelBuffer::stride() const { return storage_ ? storage_->stride : 0; }
const std::uint8_t* PixelBuffer::data() const { return storage_ ? storage_->bytes.get() : nullptr; }

// The flag is tested only when the pointer is fetched, so a pointer obtained earlier must not be
// written through after freeze().
std::uint8_t* PixelBuffer::mutableData() {
    if (!storage_) {
        return nullptr;
    }
    if (storage_->frozen.load(std::memory_order_acquire)) {
        throw GraphicsError("A frozen pixel buffer cannot be written.");
    }
    return storage_->bytes.get();
}

PixelBuffer& PixelBuffer::freeze() {
    if (storage_) {
        // Release pairs with the acquire loads: a thread that sees the flag set also sees the
        // pixels written before it.
        storage_->frozen.store(true, std::memory_order_release);
    }
    return *this;
}

bool PixelBuffer::isFrozen() const { return storage_ && storage_->frozen.load(std::memory_order_acquire); }

void PixelBuffer::fill(std::uint32_t bgraPixel) {
    if (!storage_) {
        return;
    }
    for (int y = 0; y < storage_->height; ++y) {
        // Fetching each row through mutableRow makes a frozen buffer throw before its first pixel
        // changes. Row padding is left unwritten.
        auto* pixels = mutableRow(y);
        for (int x = 0; x < storage_->width; ++x) {
            std::memcpy(pixels + static_cast<std::size_t>(x) * bytesPerPixel, &bgraPixel, bytesPerPixel);
        }
    }
}

}  // namespace zentavo::platform
