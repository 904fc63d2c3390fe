/*
 * Converts pictures between BGRA buffers and planar YUV through libyuv, and premultiplies alpha in
 * place. Each conversion rejects an empty buffer first and turns a nonzero libyuv status into a
 * GraphicsError. The overlay variant converts the plain frame, then composites and reconverts just
 * the area under the overlay, overwriting that part of the planes. Plane memory belongs to the
 * caller and must be large enough for the picture, as no plane size is checked here.
 */
#include "Platform/Graphics/YuvConversion.h"

#include "Platform/Graphics/GraphicsError.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstddef>

namespace zentavo::platform {

namespace {
void requirePixels(const PixelBuffer& source) {
    if (source.isEmpty()) {
        throw GraphicsError("Cannot convert an empty pixel buffer.");
    }
}
}  // namespace

// libyuv names formats by their order in a 32-bit word, so its "ARGB" is BGRA in memory.
void convertBgraToI420(const PixelBuffer& source, const I420Planes& destination) {
    requirePixels(source);
    const int status = libyuv::ARGBToI420(source.data(), static_cast<int>(source.stride()), destination.y,
                                          destination.yStride, destination.u, destination.uStride, destination.v,
                                          destination.vStride, source.width(), source.height());
    if (status != 0) {
        throw GraphicsError("BGRA to I420 conversion failed (" + std::to_string(status) + ").");
    }
}

void convertBgraToI420(const PixelBuffer& source, const PixelOverlay& overlay, const I420Planes& destination) {
    // Fills the planes for the whole frame and also rejects an empty source, so the steps below
    // can rely on its pixels. With no visible overlay this is already the full result.
    convertBgraToI420(source, destination);
    if (overlay.image.isEmpty()) {
        return;
    }
    // The overlay's area grown to even edges, so every 2x2 chroma block it touches is converted
    // whole, from the same pixels as a conversion of the composited frame would read.
    const PixelRect covered = PixelRect{overlay.x, overlay.y, overlay.image.width(), overlay.image.height()}.clippedTo(
        source.width(), source.height());
    if (covered.isEmpty()) {
        return;
    }
    // Chroma is shared by 2x2 pixels, so the area must start on even coordinates. An overlay at x
    // 5, 4 wide, covers columns 5 to 8; left becomes 4 and right 10, giving a width of 6.
    const int left = covered.x & ~1;
    const int top = covered.y & ~1;
    const int right = std::min(covered.x + covered.width + 1, source.width()) & ~1;
    const int bottom = std::min(covered.y + covered.height + 1, source.height()) & ~1;
    // At an odd right or bottom edge the last column or row is a block of its own.
    const int width = (covered.x + covered.width == source.width() ? source.width() : right) - left;
    // In a frame 1081 rows high, an overlay reaching the bottom would get bottom 1080 and lose the
    // last row; taking the source height keeps it.
    const int height = (covered.y + covered.height == source.height() ? source.height() : bottom) - top;
    // A scratch copy takes the blending, so the source frame stays unchanged and may be frozen.
    PixelBuffer area = PixelBuffer::allocate(width, height);
    libyuv::ARGBCopy(source.data() + source.stride() * static_cast<std::size_t>(top) + static_cast<std::size_t>(left) * 4,
                     static_cast<int>(source.stride()), area.mutableData(), static_cast<int>(area.stride()), width, height);
    // The overlay position is shifted into the area's own grid; it can be negative when the
    // overlay starts outside the frame, and compositeOver clips it.
    compositeOver(area, overlay.image, overlay.x - left, overlay.y - top);
    // Chroma planes have half the resolution in both directions, so luma position (4, 10) maps to
    // column 2 of row 5. The halving is exact because left and top are even.
    const auto chroma = [](std::uint8_t* plane, int stride, int x, int y) {
        return plane + static_cast<std::ptrdiff_t>(stride) * (y / 2) + x / 2;
    };
    const int status = libyuv::ARGBToI420(area.data(), static_cast<int>(area.stride()),
                                          destination.y + static_cast<std::ptrdiff_t>(destination.yStride) * top + left,
                                          destination.yStride, chroma(destination.u, destination.uStride, left, top),
                                          destination.uStride, chroma(destination.v, destination.vStride, left, top),
                                          destination.vStride, width, height);
    if (status != 0) {
        throw GraphicsError("BGRA to I420 conversion failed (" + std::to_string(status) + ").");
    }
}

void convertBgraToNv12(const PixelBuffer& source, const Nv12Planes& destination) {
    requirePixels(source);
    const int status = libyuv::ARGBToNV12(source.data(), static_cast<int>(source.stride()), destination.y,
                                          destination.yStride, destination.uv, destination.uvStride, source.width(),
                                          source.height());
    if (status != 0) {
        throw GraphicsError("BGRA to NV12 conversion failed (" + std::to_string(status) + ").");
    }
}

void convertI420ToBgra(const ConstI420Planes& source, PixelBuffer& destination, bool fullRange) {
    requirePixels(destination);
    // J420 expects full-range samples (0 to 255), while I420 expects limited range with luma from
    // 16 to 235. The wrong choice shifts contrast without reporting an error.
    const auto convert = fullRange ? libyuv::J420ToARGB : libyuv::I420ToARGB;
    // The destination's size decides how much is read, so the source planes must cover it. A
    // frozen destination throws in mutableData before anything is converted.
    const int status = convert(source.y, source.yStride, source.u, source.uStride, source.v, source.vStride,
                               destination.mutableData(), static_cast<int>(destination.stride()), destination.width(),
                               destination.height());
    if (status != 0) {
        throw GraphicsError("I420 to BGRA conversion failed (" + std::to_string(status) + ").");
    }
}

// Scales each colour by its pixel's alpha: 200 at alpha 128 becomes about 100. Run it once per
// picture, since a second pass would darken translucent pixels again.
void premultiplyAlpha(PixelBuffer& buffer) {
    requirePixels(buffer);
    std::uint8_t* pixels = buffer.mutableData();
    libyuv::ARGBAttenuate(pixels, static_cast<int>(buffer.stride()), pixels,
                          static_cast<int>(buffer.stride()), buffer.width(), buffer.height());
}

}  // namespace zentavo::platform
