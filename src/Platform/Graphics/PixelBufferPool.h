#pragma once

#include "Platform/Graphics/PixelBuffer.h"

#include <cstddef>
#include <memory>

namespace zentavo::platform {

// Hands out buffers of one size and takes their memory back when the last handle to a buffer is
// released, so a steady stream of frames does not allocate. It starts empty and grows as buffers
// are acquired (or prefilled). The pool may be destroyed while its buffers are still in use; they
// are then freed normally.
class PixelBufferPool {
public:
    // Throws GraphicsError for a size PixelBuffer::allocate refuses. At most maximumRetained
    // released buffers are kept for reuse; more are freed.
    PixelBufferPool(int width, int height, std::size_t maximumRetained = 8);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }

    [[nodiscard]] PixelBuffer acquire();
    // Makes buffers until `count` are in use or waiting for reuse (at most maximumRetained wait)
    // and writes each page of them once. A page a process has never written costs a fault when it
    // is first filled: 25-50 ms per 1080p buffer on a busy virtual machine. A stream prefills its
    // pool beside its first frames rather than paying that within each of them. May run on another
    // thread while buffers are acquired and released.
    void prefill(std::size_t count);
    // Buffers handed out that some handle still holds: what consumers have not let go yet.
    [[nodiscard]] std::size_t inFlightCount() const;
    // Buffers waiting for reuse.
    [[nodiscard]] std::size_t retainedCount() const;

    struct State;

private:
    int width_;
    int height_;
    std::shared_ptr<State> state_;
};

}  // namespace zentavo::platform
