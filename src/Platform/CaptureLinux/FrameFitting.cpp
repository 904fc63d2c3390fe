#include "Platform/CaptureLinux/FrameFitting.h"

#include <libyuv/scale_argb.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zentavo::platform {

namespace {

constexpr std::uint32_t opaque = 0xff000000U;

// Copies a row and makes it opaque. At the default -O2 the compiler does not vectorize a loop
// of unknown length, and a scalar loop is several times slower than the memory it walks; where
// SSE2 is there, the row goes four pixels at a time, written past the cache since the frame is
// not read again here.
void copyOpaque(const std::uint32_t* from, std::uint32_t* to, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(static_cast<int>(opaque));
    const bool aligned = (reinterpret_cast<std::uintptr_t>(to) & 15U) == 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i quad = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)), mask);
        if (aligned) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + x), quad);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), quad);
        }
    }
    _mm_sfence();
#endif
    for (; x < width; ++x) to[x] = from[x] | opaque;
}

void fillRows(const PixelBuffer& buffer, int x, int y, int width, int height) {
    for (int row = y; row < y + height; ++row) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(buffer.row(row)) + x;
        std::fill(pixels, pixels + width, opaque);
    }
}

}  // namespace

FittedRect fittedRect(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight, bool preservesAspectRatio) {
    if (!preservesAspectRatio || sourceWidth <= 0 || sourceHeight <= 0) return {0, 0, frameWidth, frameHeight};
    const double scale = std::min(static_cast<double>(frameWidth) / sourceWidth, static_cast<double>(frameHeight) / sourceHeight);
    const int width = std::clamp(static_cast<int>(std::lround(sourceWidth * scale)), 1, frameWidth);
    const int height = std::clamp(static_cast<int>(std::lround(sourceHeight * scale)), 1, frameHeight);
    return {(frameWidth - width) / 2, (frameHeight - height) / 2, width, height};
}

FittedRect drawFitted(const std::uint8_t* pixels, std::size_t stride, int width, int height, const PixelBuffer& destination,
                      bool preservesAspectRatio) {
    const FittedRect rect = fittedRect(width, height, destination.width(), destination.height(), preservesAspectRatio);
    // The bars: above, below, left and right of the picture.
    fillRows(destination, 0, 0, destination.width(), rect.y);
    fillRows(destination, 0, rect.y + rect.height, destination.width(), destination.height() - rect.y - rect.height);
    fillRows(destination, 0, rect.y, rect.x, rect.height);
    fillRows(destination, rect.x + rect.width, rect.y, destination.width() - rect.x - rect.width, rect.height);

    if (rect.width == width && rect.height == height) {
        // The common case (a display recorded at its own size): one pass that copies and makes
        // every pixel opaque, as cheap as the copy alone.
        for (int row = 0; row < height; ++row) {
            const auto* from = reinterpret_cast<const std::uint32_t*>(pixels + stride * static_cast<std::size_t>(row));
            auto* to = reinterpret_cast<std::uint32_t*>(destination.row(rect.y + row)) + rect.x;
            copyOpaque(from, to, width);
        }
        return rect;
    }
    std::uint8_t* target = destination.row(rect.y) + static_cast<std::size_t>(rect.x) * PixelBuffer::bytesPerPixel;
    libyuv::ARGBScale(pixels, static_cast<int>(stride), width, height, target, static_cast<int>(destination.stride()), rect.width,
                      rect.height, libyuv::kFilterBilinear);
    for (int row = 0; row < rect.height; ++row) {
        auto* to = reinterpret_cast<std::uint32_t*>(destination.row(rect.y + row)) + rect.x;
        copyOpaque(to, to, rect.width);
    }
    return rect;
}

}  // namespace zentavo::platform
