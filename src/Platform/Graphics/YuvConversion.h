#pragma once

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
void convertBgraToNv12(const PixelBuffer& source, const Nv12Planes& destination);

}  // namespace zentavo::platform
