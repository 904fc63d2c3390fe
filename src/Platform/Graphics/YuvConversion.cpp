#include "Platform/Graphics/YuvConversion.h"

#include "Platform/Graphics/GraphicsError.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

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

void convertBgraToNv12(const PixelBuffer& source, const Nv12Planes& destination) {
    requirePixels(source);
    const int status = libyuv::ARGBToNV12(source.data(), static_cast<int>(source.stride()), destination.y,
                                          destination.yStride, destination.uv, destination.uvStride, source.width(),
                                          source.height());
    if (status != 0) {
        throw GraphicsError("BGRA to NV12 conversion failed (" + std::to_string(status) + ").");
    }
}

void convertI420ToBgra(const ConstI420Planes& source, const PixelBuffer& destination, bool fullRange) {
    requirePixels(destination);
    const auto convert = fullRange ? libyuv::J420ToARGB : libyuv::I420ToARGB;
    const int status = convert(source.y, source.yStride, source.u, source.uStride, source.v, source.vStride,
                               destination.data(), static_cast<int>(destination.stride()), destination.width(),
                               destination.height());
    if (status != 0) {
        throw GraphicsError("I420 to BGRA conversion failed (" + std::to_string(status) + ").");
    }
}

void premultiplyAlpha(const PixelBuffer& buffer) {
    requirePixels(buffer);
    libyuv::ARGBAttenuate(buffer.data(), static_cast<int>(buffer.stride()), buffer.data(),
                          static_cast<int>(buffer.stride()), buffer.width(), buffer.height());
}

}  // namespace zentavo::platform
