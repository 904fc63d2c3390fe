#pragma once

#include "Platform/Graphics/PixelBuffer.h"

#include <cstdint>
#include <span>

namespace zentavo::platform {

// A whole-pixel rectangle in a buffer's own grid: origin top-left, y downward.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    [[nodiscard]] bool isEmpty() const { return width <= 0 || height <= 0; }
    [[nodiscard]] PixelRect clippedTo(int bufferWidth, int bufferHeight) const;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A straight (not premultiplied) sRGB colour with components in [0, 1].
struct RgbaColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Premultiplied BGRA as one little-endian word, the layout of PixelBuffer.
    [[nodiscard]] std::uint32_t premultipliedBgra() const;
};

// How obscured areas look: the picture blurred, coarsened into square cells and darkened.
struct ObscureStyle {
    double blurRadius = 36;  // standard deviation of the Gaussian, in pixels
    int cellSize = 26;       // side of one pixellation cell, in pixels
    RgbaColor tint{0.025, 0.03, 0.04, 0.58};
};

// Paints the source scaled into `fitted` (clipped to the destination) and opaque black
// everywhere else; the result is opaque whatever the source's alpha bytes hold. The source and destination must not share pixels.
void fitOnBlack(const PixelBuffer& source, const PixelBuffer& destination, PixelRect fitted);

// Replaces the pixels inside each region with the obscured picture of the whole frame, as it
// looked before any region was touched. Regions are clipped to the buffer.
void obscureRegions(const PixelBuffer& frame, std::span<const PixelRect> regions, const ObscureStyle& style);

// Lays a premultiplied overlay with its top-left corner at (x, y), clipped to the destination.
void compositeOver(const PixelBuffer& destination, const PixelBuffer& overlay, int x, int y);

// destination = destination × (1 − amount) + other × amount, amount clamped to [0, 1].
// Both buffers must have the same size.
void crossfade(const PixelBuffer& destination, const PixelBuffer& other, double amount);

// Same-size copy.
void copyPixels(const PixelBuffer& source, const PixelBuffer& destination);

}  // namespace zentavo::platform
