#include "ZentavoMeeting/Report/ReportImage.h"

#include <cairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zentavo::meeting {

void ReportImage::SurfaceDeleter::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

namespace {

// Larger pictures than cairo's own limit cannot be drawn anyway; refusing them up front also
// keeps a forged header from asking for gigabytes.
constexpr int maximumSide = 32767;
// A picture's decoded size is width × height × 4 bytes; 64 megapixels (256 MiB) covers any
// screen of several monitors while keeping a small file that claims a vast canvas from
// exhausting memory.
constexpr std::int64_t maximumPixels = 64LL * 1024 * 1024;

bool acceptableSize(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= maximumSide && height <= maximumSide && width * height <= maximumPixels;
}

// Width and height from the IHDR chunk that must follow the signature.
bool pngHeaderAcceptable(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    const auto bigEndian = [&bytes](std::size_t at) {
        return (std::int64_t{bytes[at]} << 24) | (std::int64_t{bytes[at + 1]} << 16) | (std::int64_t{bytes[at + 2]} << 8) |
               std::int64_t{bytes[at + 3]};
    };
    return acceptableSize(bigEndian(16), bigEndian(20));
}

struct MemoryReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t offset;
};

cairo_status_t readFromMemory(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<MemoryReader*>(closure);
    if (reader->bytes->size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

bool hasPrefix(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

cairo_surface_t* decodePng(const std::vector<std::uint8_t>& bytes) {
    if (!pngHeaderAcceptable(bytes)) return nullptr;
    MemoryReader reader{&bytes, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readFromMemory, &reader);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

struct TurboJpegDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

cairo_surface_t* decodeJpeg(const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<void, TurboJpegDeleter> handle(tjInitDecompress());
    if (!handle) return nullptr;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    auto* data = const_cast<unsigned char*>(bytes.data());
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0) return nullptr;
    if (!acceptableSize(width, height)) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    // cairo's RGB24 is a native-endian 32-bit xRGB word: B, G, R, x in memory on this platform.
    const int result = tjDecompress2(handle.get(), data, size, cairo_image_surface_get_data(surface), width,
                                     cairo_image_surface_get_stride(surface), height, TJPF_BGRX, TJFLAG_ACCURATEDCT);
    if (result != 0 && tjGetErrorCode(handle.get()) == TJERR_FATAL) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_mark_dirty(surface);
    // The PDF surface embeds these bytes as they are instead of re-compressing the pixels, which
    // keeps the photo's quality and spares a deflate pass over every pixel.
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (copy != nullptr) {
        std::memcpy(copy, bytes.data(), bytes.size());
        if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free, copy) != CAIRO_STATUS_SUCCESS) {
            std::free(copy);
        }
    }
    return surface;
}

}  // namespace

std::optional<ReportImage> ReportImage::decode(const std::vector<std::uint8_t>& bytes) {
    cairo_surface_t* surface = nullptr;
    if (hasPrefix(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) {
        surface = decodePng(bytes);
    } else if (hasPrefix(bytes, {0xff, 0xd8, 0xff})) {
        surface = decodeJpeg(bytes);
    }
    if (surface == nullptr) return std::nullopt;
    ReportImage image(surface);
    if (image.pixelWidth() < 1 || image.pixelHeight() < 1) return std::nullopt;
    return image;
}

int ReportImage::pixelWidth() const { return cairo_image_surface_get_width(surface_.get()); }
int ReportImage::pixelHeight() const { return cairo_image_surface_get_height(surface_.get()); }

}  // namespace zentavo::meeting
