#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zentavo::platform {

// A 32-bit BGRA picture (blue in the lowest byte of each pixel, alpha in the highest), rows
// padded to a 64-byte stride. Copies share the same pixels: the buffer is reference counted so
// capture, compositor, writer and live window can hand one picture along without copying it.
// By convention a buffer is not written once it has been handed to another component.
class PixelBuffer {
public:
    static constexpr int bytesPerPixel = 4;

    // An empty handle: no pixels, zero size.
    PixelBuffer() = default;

    // Allocates a buffer with unspecified contents. Throws GraphicsError for a size that is not
    // positive or too large to address.
    static PixelBuffer allocate(int width, int height);

    [[nodiscard]] bool isEmpty() const { return storage_ == nullptr; }
    [[nodiscard]] int width() const;
    [[nodiscard]] int height() const;
    [[nodiscard]] std::size_t stride() const;
    [[nodiscard]] std::uint8_t* data() const;
    [[nodiscard]] std::uint8_t* row(int y) const { return data() + stride() * static_cast<std::size_t>(y); }
    // How many handles share the pixels (0 for an empty handle).
    [[nodiscard]] long useCount() const { return storage_.use_count(); }
    [[nodiscard]] bool sharesPixelsWith(const PixelBuffer& other) const { return storage_ == other.storage_; }

    void fill(std::uint32_t bgraPixel) const;

    // The row stride used for a width, so pools and foreign code agree on the layout.
    static std::size_t strideFor(int width);

    struct Storage;

private:
    friend class PixelBufferPool;
    explicit PixelBuffer(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}

    std::shared_ptr<Storage> storage_;
};

}  // namespace zentavo::platform
