#pragma once

#include "Platform/Graphics/PixelBuffer.h"

#include <cstddef>
#include <cstdint>

namespace zentavo::platform {

// Where a picture lands inside a frame of another size.
struct FittedRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const FittedRect&) const = default;
};

// The picture scaled to fill the frame, or, keeping its aspect ratio, as large as fits and
// centred. Never empty for positive sizes.
FittedRect fittedRect(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight, bool preservesAspectRatio);

// Draws a 32-bit picture whose alpha bytes are undefined (X11 depth-24 pixels) into
// `destination`: opaque, scaled into `fittedRect(...)`, with black bars around it.
FittedRect drawFitted(const std::uint8_t* pixels, std::size_t stride, int width, int height, const PixelBuffer& destination,
                      bool preservesAspectRatio);

}  // namespace zentavo::platform
