#pragma once

#include "Platform/Graphics/PixelBuffer.h"

#include <cstddef>
#include <cstdint>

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
    std::size_t count = 0;
    for (int y = 0; y < buffer.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(buffer.row(y));
        for (int x = 0; x < buffer.width(); ++x) count += nearColour(row[x], colour, tolerance) ? 1 : 0;
    }
    return count;
}

}  // namespace zentavo::testing
