#pragma once

#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/Graphics/PixelBuffer.h"

#include <cstdint>

namespace zentavo::platform {

// Destination planes of a 4:2:0 picture. Chroma planes are (width + 1) / 2 by (height + 1) / 2.
struct I420Planes {
    std::uint8_t* y = nullptr;
    int yStride = 0;
    std::uint8_t* u = nullptr;
    int uStride = 0;
    std::uint8_t* v = nullptr;
    int vStride = 0;
};

struct Nv12Planes {
    std::uint8_t* y = nullptr;
    int yStride = 0;
    std::uint8_t* uv = nullptr;
    int uvStride = 0;
};

// BGRA to limited-range BT.601 YUV, the matrix encoders are told about in the stream's colour
// description. The destination must be at least the buffer's size; an empty buffer or a failed
// conversion throws GraphicsError.
void convertBgraToI420(const PixelBuffer& source, const I420Planes& destination);
// The same planes as converting the source with `overlay` composited over it, byte for byte;
// only the overlay's area is composited, in a small buffer of its own, so the source is neither
// copied nor written.
void convertBgraToI420(const PixelBuffer& source, const PixelOverlay& overlay, const I420Planes& destination);
void convertBgraToNv12(const PixelBuffer& source, const Nv12Planes& destination);

// Source planes of a decoded 4:2:0 picture.
struct ConstI420Planes {
    const std::uint8_t* y = nullptr;
    int yStride = 0;
    const std::uint8_t* u = nullptr;
    int uStride = 0;
    const std::uint8_t* v = nullptr;
    int vStride = 0;
};

// The way back: 4:2:0 YUV (BT.601, video range unless `fullRange`) into an opaque BGRA buffer
// of the picture's size.
void convertI420ToBgra(const ConstI420Planes& source, PixelBuffer& destination, bool fullRange = false);

// Turns straight alpha into the premultiplied form every drawing operation expects.
void premultiplyAlpha(PixelBuffer& buffer);

}  // namespace zentavo::platform
