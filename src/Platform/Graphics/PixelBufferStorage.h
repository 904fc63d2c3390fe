#pragma once

// Internal to the pixel-buffer implementation: the owned memory behind a PixelBuffer.
#include "Platform/Graphics/FrameMemory.h"
#include "Platform/Graphics/PixelBuffer.h"

#include <atomic>

namespace zentavo::platform {

struct PixelBuffer::Storage {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    FrameMemory bytes;
    // Set once the pixels are shared read-only; a pool clears it when it hands the memory out again.
    std::atomic<bool> frozen{false};

    // Throws GraphicsError for an invalid size or when memory runs out.
    static std::unique_ptr<Storage> make(int width, int height);
    // Throws GraphicsError for a size make() refuses, without allocating.
    static void validate(int width, int height);
};

}  // namespace zentavo::platform
