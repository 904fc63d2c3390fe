#pragma once

#include "Platform/Graphics/PixelBuffer.h"

#include <cstddef>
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

// Pixels to read from: a PixelBuffer's, or memory another component owns (a composed X11
// frame) with the same layout: 32-bit BGRA, rows `stride` bytes apart.
struct PixelSource {
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    int width = 0;
    int height = 0;

    PixelSource(const std::uint8_t* sourcePixels, std::size_t sourceStride, int sourceWidth, int sourceHeight)
        : pixels(sourcePixels), stride(sourceStride), width(sourceWidth), height(sourceHeight) {}
    PixelSource(const PixelBuffer& buffer)  // NOLINT(google-explicit-constructor): any buffer is a source
        : pixels(buffer.data()), stride(buffer.stride()), width(buffer.width()), height(buffer.height()) {}

    [[nodiscard]] bool isEmpty() const { return pixels == nullptr || width <= 0 || height <= 0; }
};

// Where a picture lands in a frame: scaled to fill it, or, keeping its aspect ratio, as large as
// fits and centred. Edges round to the nearest whole pixel, so an exact fit stays exact, and a
// picture with any area keeps at least one pixel. Empty when either has no area.
[[nodiscard]] PixelRect fittedPixelRect(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight,
                                        bool preservesAspectRatio = true);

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
// everywhere else; the result is opaque whatever the source's alpha bytes hold (X11 depth-24
// pixels leave them undefined). The source and destination must not share pixels.
void fitOnBlack(PixelSource source, PixelBuffer& destination, PixelRect fitted);

// Replaces the pixels inside each region with the obscured picture of the whole frame, as it
// looked before any region was touched. Regions are clipped to the buffer.
void obscureRegions(PixelBuffer& frame, std::span<const PixelRect> regions, const ObscureStyle& style);

// Lays a premultiplied overlay with its top-left corner at (x, y), clipped to the destination.
void compositeOver(PixelBuffer& destination, const PixelBuffer& overlay, int x, int y);

// A premultiplied picture still to be laid over a frame, its top-left corner at (x, y) of the
// frame's grid: a frame and its overlay travel apart when laying the picture at the last step
// saves copying the whole frame.
struct PixelOverlay {
    PixelBuffer image;
    int x = 0;
    int y = 0;
};

// The frame with the overlay laid over it, in a new opaque buffer.
[[nodiscard]] PixelBuffer flattened(const PixelBuffer& frame, const PixelOverlay& overlay);

// destination = destination × (1 − amount) + other × amount, amount clamped to [0, 1].
// Both buffers must have the same size.
void crossfade(PixelBuffer& destination, const PixelBuffer& other, double amount);

// Same-size copy.
void copyPixels(const PixelBuffer& source, PixelBuffer& destination);

}  // namespace zentavo::platform
