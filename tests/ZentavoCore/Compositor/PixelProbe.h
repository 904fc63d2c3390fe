/*
 * Helpers with which the compositor tests read, write and search the four-byte pixels of a
 * PixelBuffer. Tests pass a colour test to the search and compare the box it returns with the
 * expected layout, or start from a generated image whose content they know.
 */
#pragma once

#include "Platform/Graphics/PixelBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

namespace zentavo::core::testing {

struct Bgra {
    int blue = 0;
    int green = 0;
    int red = 0;
    int alpha = 0;
};

// Reads the bytes in memory order, blue first. The coordinates are not checked, so they must lie
// inside the buffer.
inline Bgra pixelAt(const platform::PixelBuffer& buffer, int x, int y) {
    const std::uint8_t* p = buffer.row(y) + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The value is copied in host byte order: on a little-endian machine 0xFF000000 becomes blue,
// green and red 0 with alpha 255.
inline void setPixel(platform::PixelBuffer& buffer, int x, int y, std::uint32_t value) {
    std::memcpy(buffer.mutableRow(y) + static_cast<std::size_t>(x) * 4, &value, 4);
}

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;  // exclusive
    int bottom = 0;
    [[nodiscard]] double centreX() const { return (left + right) / 2.0; }
    [[nodiscard]] double centreY() const { return (top + bottom) / 2.0; }
};

// The bounding box of the pixels that satisfy the test, within the search area.
inline std::optional<Box> boundsOf(const platform::PixelBuffer& buffer, const std::function<bool(Bgra)>& test,
                                   Box area = {0, 0, 1 << 30, 1 << 30}) {
    std::optional<Box> found;
    // Clamping to the buffer lets the default area stand for the whole image and allows a search
    // area that reaches over an edge.
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, buffer.height()); ++y) {
        for (int x = std::max(area.left, 0); x < std::min(area.right, buffer.width()); ++x) {
            if (!test(pixelAt(buffer, x, y))) {
                continue;
            }
            if (!found) {
                // A single match at (5, 7) gives {5, 7, 6, 8}, with the right and bottom edges
                // exclusive.
                found = Box{x, y, x + 1, y + 1};
            } else {
                found->left = std::min(found->left, x);
                found->top = std::min(found->top, y);
                found->right = std::max(found->right, x + 1);
                found->bottom = std::max(found->bottom, y + 1);
            }
        }
    }
    return found;
}

// Fine detail that any blur or pixellation destroys.
inline platform::PixelBuffer checkerboard(int width, int height) {
    auto buffer = platform::PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Halving the coordinates makes squares of 2 x 2 pixels: (0, 0) and (1, 1) are white,
            // (2, 0) is black and (2, 2) is white again.
            setPixel(buffer, x, y, ((x / 2 + y / 2) % 2 == 0) ? 0xFFFFFFFFU : 0xFF000000U);
        }
    }
    return buffer;
}

inline platform::PixelBuffer solid(int width, int height, std::uint32_t bgra) {
    auto buffer = platform::PixelBuffer::allocate(width, height);
    buffer.fill(bgra);
    return buffer;
}

}  // namespace zentavo::core::testing
