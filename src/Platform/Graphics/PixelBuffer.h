#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zentavo::platform {

// A 32-bit BGRA picture (blue in the lowest byte of each pixel, alpha in the highest), rows
// padded to a 64-byte stride. Copies share the same pixels: the buffer is reference counted so
// capture, compositor, writer and live window can hand one picture along without copying it.
// A buffer has two phases. While it is being filled, its maker writes it through a non-const
// handle (mutableData, mutableRow, fill). freeze() ends that phase for every handle: from then
// on the pixels are only read, so a picture handed to another component cannot change under
// it. A const handle never writes, in either phase.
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
    [[nodiscard]] const std::uint8_t* data() const;
    [[nodiscard]] const std::uint8_t* row(int y) const { return data() + stride() * static_cast<std::size_t>(y); }

    // The writable phase. Throws GraphicsError once the buffer is frozen.
    [[nodiscard]] std::uint8_t* mutableData();
    [[nodiscard]] std::uint8_t* mutableRow(int y) { return mutableData() + stride() * static_cast<std::size_t>(y); }
    void fill(std::uint32_t bgraPixel);

    // Ends the writable phase for every handle that shares these pixels. Returns this handle.
    PixelBuffer& freeze();
    [[nodiscard]] bool isFrozen() const;
    // How many handles share the pixels (0 for an empty handle).
    [[nodiscard]] long useCount() const { return storage_.use_count(); }
    [[nodiscard]] bool sharesPixelsWith(const PixelBuffer& other) const { return storage_ == other.storage_; }

    // The row stride used for a width, so pools and foreign code agree on the layout.
    static std::size_t strideFor(int width);

    struct Storage;

private:
    friend class PixelBufferPool;
    explicit PixelBuffer(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}

    std::shared_ptr<Storage> storage_;
};

}  // namespace zentavo::platform
