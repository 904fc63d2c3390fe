#pragma once

#include "Platform/Graphics/PixelBuffer.h"
#include "Support/PixelCounting.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zentavo::testing {

// Scaling and colour conversion may move a channel by a step or two, so colours (four 8-bit
// channels packed in one word 0xAARRGGBB, BGRA in memory) match when no channel differs by more
// than the tolerance. Alpha may be left out where the source says nothing about it.
struct ColourTolerance {
    int perChannel = 8;
    bool compareAlpha = true;
};

inline bool nearColour(std::uint32_t a, std::uint32_t b, ColourTolerance tolerance = {}) {
    const int channels = tolerance.compareAlpha ? 4 : 3;
    for (int shift = 0; shift < channels * 8; shift += 8) {
        const int difference = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (difference > tolerance.perChannel || difference < -tolerance.perChannel) return false;
    }
    return true;
}

// How many pixels of a BGRA buffer are near `colour`.
inline std::size_t countColour(const platform::PixelBuffer& buffer, std::uint32_t colour, ColourTolerance tolerance = {}) {
    const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                            static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 24)};
    const std::span<const std::uint8_t> compared(bytes.data(), tolerance.compareAlpha ? 4 : 3);
    std::size_t count = 0;
    for (int y = 0; y < buffer.height(); ++y) {
        count += countNearColour(buffer.row(y), static_cast<std::size_t>(buffer.width()), 4, compared, tolerance.perChannel);
    }
    return count;
}

}  // namespace zentavo::testing
