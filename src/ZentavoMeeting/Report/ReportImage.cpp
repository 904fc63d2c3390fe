#include "ZentavoMeeting/Report/ReportImage.h"

#include "Foundation/Error.h"

#include <cairo.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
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
// exhausting memory (and from taking long to decode: every stored pixel is decoded, also when
// it is scaled down).
constexpr std::int64_t maximumPixels = 64LL * 1024 * 1024;

bool acceptableSize(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= maximumSide && height <= maximumSide && width * height <= maximumPixels;
}

bool hasPrefix(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool isPng(const std::vector<std::uint8_t>& bytes) { return hasPrefix(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}); }
bool isJpeg(const std::vector<std::uint8_t>& bytes) { return hasPrefix(bytes, {0xff, 0xd8, 0xff}); }

// Width and height from the IHDR chunk that must follow the signature.
std::optional<PixelSize> pngHeaderSize(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    const auto bigEndian = [&bytes](std::size_t at) {
        return (std::int64_t{bytes[at]} << 24) | (std::int64_t{bytes[at + 1]} << 16) | (std::int64_t{bytes[at + 2]} << 8) |
               std::int64_t{bytes[at + 3]};
    };
    const std::int64_t width = bigEndian(16);
    const std::int64_t height = bigEndian(20);
    if (!acceptableSize(width, height)) return std::nullopt;
    return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

struct TurboJpegDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

std::optional<PixelSize> jpegHeaderSize(tjhandle handle, const std::vector<std::uint8_t>& bytes) {
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle, const_cast<unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) != 0) {
        return std::nullopt;
    }
    if (!acceptableSize(width, height)) return std::nullopt;
    return PixelSize{width, height};
}

// `stored` scaled down to fit in `fit` with its aspect kept, or `stored` when it fits already.
PixelSize fitted(PixelSize stored, std::optional<PixelSize> fit) {
    if (!fit || (stored.width <= fit->width && stored.height <= fit->height)) return stored;
    const double scale = std::min(static_cast<double>(std::max(fit->width, 1)) / stored.width,
                                  static_cast<double>(std::max(fit->height, 1)) / stored.height);
    return {std::clamp(static_cast<int>(std::lround(stored.width * scale)), 1, stored.width),
            std::clamp(static_cast<int>(std::lround(stored.height * scale)), 1, stored.height)};
}

cairo_surface_t* checked(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_destroy(surface);
    return nullptr;
}

// `source` drawn into a new surface of `size` with an averaging filter; takes `source`.
cairo_surface_t* scaledDown(cairo_surface_t* source, PixelSize size) {
    const int width = cairo_image_surface_get_width(source);
    const int height = cairo_image_surface_get_height(source);
    if (width == size.width && height == size.height) return source;
    cairo_surface_t* scaled = checked(cairo_image_surface_create(cairo_image_surface_get_format(source), size.width, size.height));
    if (scaled != nullptr) {
        cairo_t* cr = cairo_create(scaled);
        cairo_scale(cr, static_cast<double>(size.width) / width, static_cast<double>(size.height) / height);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(scaled);
    }
    cairo_surface_destroy(source);
    return scaled;
}

struct MemoryReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t offset;
    const std::stop_token* stop;
};

// The decoder reads a few kilobytes of compressed rows at a time: a stop ends the reading there.
cairo_status_t readFromMemory(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<MemoryReader*>(closure);
    if (reader->stop->stop_requested() || reader->bytes->size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* decodePngWhole(const std::vector<std::uint8_t>& bytes, const std::stop_token& stop) {
    MemoryReader reader{&bytes, 0, &stop};
    return checked(cairo_image_surface_create_from_png_stream(readFromMemory, &reader));
}

// What a PNG being scaled down holds while it is read: the sums of the stored pixels that fall
// into each pixel of the row of the result being gathered. Only one row of the stored picture
// and one of the result are held at a time, unless the rows come in passes.
struct PngScaling {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t offset = 0;
    std::vector<std::uint8_t> rows;           // one stored row, or all of an interlaced picture's
    std::vector<int> columnOf;                // the result column of each stored column
    std::vector<std::uint32_t> columnCounts;  // stored columns in each result column
    std::vector<std::uint64_t> sums;          // premultiplied A, R, G, B per result pixel of the row
    bool greyOnly = false;                    // the sums hold one grey channel (as R)
    cairo_surface_t* result = nullptr;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* scaling = static_cast<PngScaling*>(png_get_io_ptr(png));
    if (scaling->bytes->size() - scaling->offset < length) png_error(png, "truncated");
    std::memcpy(out, scaling->bytes->data() + scaling->offset, length);
    scaling->offset += length;
}

void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarned(png_structp, png_const_charp) {}

// How a row of a PNG being scaled is laid out: as stored (8 bits a channel), or converted by
// libpng to A, R, G, B.
enum class PixelForm { gray, grayAlpha, rgb, rgba, argb };

constexpr std::size_t bytesPerPixel(PixelForm form) {
    switch (form) {
        case PixelForm::gray: return 1;
        case PixelForm::grayAlpha: return 2;
        case PixelForm::rgb: return 3;
        case PixelForm::rgba:
        case PixelForm::argb: return 4;
    }
    return 4;
}

// Adds each pixel of the row just read into the sums of the result pixel it falls in. Colours
// are added premultiplied, as cairo holds them, so transparent pixels add no colour.
template <PixelForm form>
void addRow(PngScaling& scaling, const std::uint8_t* pixel) {
    const int* column = scaling.columnOf.data();
    const std::size_t width = scaling.columnOf.size();
    const auto premultiplied = [](std::uint32_t value, std::uint32_t alpha) { return (value * alpha + 127) / 255; };
    for (std::size_t x = 0; x < width; ++x, pixel += bytesPerPixel(form)) {
        std::uint64_t* sum = &scaling.sums[static_cast<std::size_t>(column[x]) * 4];
        if constexpr (form == PixelForm::gray) {
            sum[1] += pixel[0];
        } else if constexpr (form == PixelForm::grayAlpha) {
            sum[0] += pixel[1];
            sum[1] += premultiplied(pixel[0], pixel[1]);
        } else if constexpr (form == PixelForm::rgb) {
            sum[1] += pixel[0];
            sum[2] += pixel[1];
            sum[3] += pixel[2];
        } else {
            constexpr int a = form == PixelForm::rgba ? 3 : 0;
            constexpr int r = form == PixelForm::rgba ? 0 : 1;
            sum[0] += pixel[a];
            sum[1] += premultiplied(pixel[r], pixel[a]);
            sum[2] += premultiplied(pixel[r + 1], pixel[a]);
            sum[3] += premultiplied(pixel[r + 2], pixel[a]);
        }
    }
    // A grey picture gathers its one channel in the red sums.
    if constexpr (form == PixelForm::gray || form == PixelForm::grayAlpha) scaling.greyOnly = true;
}

// Writes the averaged sums as result row `y` and clears them.
void emitRow(PngScaling& scaling, int y, std::uint32_t rows, bool opaque) {
    unsigned char* data = cairo_image_surface_get_data(scaling.result);
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(scaling.result));
    const std::size_t width = scaling.columnCounts.size();
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint64_t count = std::uint64_t{scaling.columnCounts[x]} * rows;
        const std::uint64_t* sum = &scaling.sums[x * 4];
        const auto average = [count](std::uint64_t value) { return static_cast<std::uint32_t>((value + count / 2) / count); };
        const std::uint32_t alpha = opaque ? 255 : average(sum[0]);
        const std::uint32_t red = average(sum[1]);
        out[x] = scaling.greyOnly ? (alpha << 24) | (red << 16) | (red << 8) | red
                                  : (alpha << 24) | (red << 16) | (average(sum[2]) << 8) | average(sum[3]);
    }
    std::fill(scaling.sums.begin(), scaling.sums.end(), 0);
}

// A PNG read a row at a time, each stored pixel added into the result pixel it falls in (a box
// filter). A plain PNG's rows are added as they are read, so the stored picture is never held
// whole; an interlaced one's come in seven passes over the picture, so they are gathered whole
// (within the size bound, at most 4 bytes a pixel) and each is added once its last pass is in.
// nullptr when it does not decode or once `stop` is triggered, which is asked before every row
// of every pass.
cairo_surface_t* decodePngScaled(const std::vector<std::uint8_t>& bytes, PixelSize size, const std::stop_token& stop) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (png == nullptr) return nullptr;
    png_infop info = png_create_info_struct(png);
    // Everything that changes after setjmp lives behind this pointer, which does not.
    auto* const scaling = new PngScaling;
    scaling->bytes = &bytes;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (scaling->result != nullptr) cairo_surface_destroy(scaling->result);
        delete scaling;
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, scaling, readPngBytes);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    if (!acceptableSize(width, height)) png_longjmp(png, 1);
    const int passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool opaque = (colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency;
    // The common forms are read as stored; libpng's conversions of the others to A, R, G, B
    // cost more than the rest of the decoding.
    PixelForm form = PixelForm::argb;
    if (bitDepth == 8 && !hasTransparency && colorType == PNG_COLOR_TYPE_GRAY) form = PixelForm::gray;
    else if (bitDepth == 8 && colorType == PNG_COLOR_TYPE_GRAY_ALPHA) form = PixelForm::grayAlpha;
    else if (bitDepth == 8 && !hasTransparency && colorType == PNG_COLOR_TYPE_RGB) form = PixelForm::rgb;
    else if (bitDepth == 8 && colorType == PNG_COLOR_TYPE_RGB_ALPHA) form = PixelForm::rgba;
    if (form == PixelForm::argb) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        if (opaque) png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
        else png_set_swap_alpha(png);
    }
    png_read_update_info(png, info);
    const std::size_t rowBytes = std::size_t{width} * bytesPerPixel(form);
    if (png_get_rowbytes(png, info) != rowBytes) png_longjmp(png, 1);

    scaling->result = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, size.width, size.height);
    if (cairo_surface_status(scaling->result) != CAIRO_STATUS_SUCCESS) png_longjmp(png, 1);
    cairo_surface_flush(scaling->result);
    scaling->rows.resize(passes > 1 ? rowBytes * height : rowBytes);
    scaling->columnOf.resize(width);
    scaling->columnCounts.assign(static_cast<std::size_t>(size.width), 0);
    for (png_uint_32 x = 0; x < width; ++x) {
        const int column = static_cast<int>(std::uint64_t{x} * static_cast<std::uint64_t>(size.width) / width);
        scaling->columnOf[x] = column;
        ++scaling->columnCounts[static_cast<std::size_t>(column)];
    }
    scaling->sums.assign(static_cast<std::size_t>(size.width) * 4, 0);
    int resultRow = 0;
    std::uint32_t rowsInResultRow = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const bool lastPass = pass + 1 == passes;
        for (png_uint_32 y = 0; y < height; ++y) {
            if (stop.stop_requested()) png_longjmp(png, 1);
            std::uint8_t* row = scaling->rows.data() + (passes > 1 ? rowBytes * y : 0);
            // A row outside this pass is left as the earlier passes filled it.
            png_read_row(png, row, nullptr);
            if (!lastPass) continue;
            const int target = static_cast<int>(std::uint64_t{y} * static_cast<std::uint64_t>(size.height) / height);
            if (target != resultRow) {
                emitRow(*scaling, resultRow, rowsInResultRow, opaque);
                resultRow = target;
                rowsInResultRow = 0;
            }
            switch (form) {
                case PixelForm::gray: addRow<PixelForm::gray>(*scaling, row); break;
                case PixelForm::grayAlpha: addRow<PixelForm::grayAlpha>(*scaling, row); break;
                case PixelForm::rgb: addRow<PixelForm::rgb>(*scaling, row); break;
                case PixelForm::rgba: addRow<PixelForm::rgba>(*scaling, row); break;
                case PixelForm::argb: addRow<PixelForm::argb>(*scaling, row); break;
            }
            ++rowsInResultRow;
        }
    }
    emitRow(*scaling, resultRow, rowsInResultRow, opaque);
    cairo_surface_mark_dirty(scaling->result);
    cairo_surface_t* result = scaling->result;
    delete scaling;
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

cairo_surface_t* decodePng(const std::vector<std::uint8_t>& bytes, std::optional<PixelSize> fit, const std::stop_token& stop) {
    const std::optional<PixelSize> stored = pngHeaderSize(bytes);
    if (!stored) return nullptr;
    const PixelSize size = fitted(*stored, fit);
    if (size == *stored) return decodePngWhole(bytes, stop);
    return decodePngScaled(bytes, size, stop);
}

cairo_surface_t* decodeJpeg(const std::vector<std::uint8_t>& bytes, std::optional<PixelSize> fit) {
    std::unique_ptr<void, TurboJpegDeleter> handle(tjInitDecompress());
    if (!handle) return nullptr;
    const std::optional<PixelSize> stored = jpegHeaderSize(handle.get(), bytes);
    if (!stored) return nullptr;
    const PixelSize size = fitted(*stored, fit);
    // The decoder scales by eighths at no cost beyond the smaller result: the smallest of its
    // scales that still covers `size`, finished by an averaging filter.
    int width = stored->width;
    int height = stored->height;
    if (size != *stored) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        for (int i = 0; factors != nullptr && i < count; ++i) {
            if (factors[i].num > factors[i].denom) continue;
            const int scaledWidth = TJSCALED(stored->width, factors[i]);
            const int scaledHeight = TJSCALED(stored->height, factors[i]);
            if (scaledWidth >= size.width && scaledHeight >= size.height && scaledWidth * std::int64_t{scaledHeight} < std::int64_t{width} * height) {
                width = scaledWidth;
                height = scaledHeight;
            }
        }
    }
    cairo_surface_t* surface = checked(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (surface == nullptr) return nullptr;
    cairo_surface_flush(surface);
    auto* data = const_cast<unsigned char*>(bytes.data());
    const auto length = static_cast<unsigned long>(bytes.size());
    // cairo's RGB24 is a native-endian 32-bit xRGB word: B, G, R, x in memory on this platform.
    const int result = tjDecompress2(handle.get(), data, length, cairo_image_surface_get_data(surface), width,
                                     cairo_image_surface_get_stride(surface), height, TJPF_BGRX, TJFLAG_ACCURATEDCT);
    if (result != 0 && tjGetErrorCode(handle.get()) == TJERR_FATAL) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_mark_dirty(surface);
    if (size != *stored) return scaledDown(surface, size);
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

std::optional<PixelSize> ReportImage::storedSize(const std::vector<std::uint8_t>& bytes) {
    if (isPng(bytes)) return pngHeaderSize(bytes);
    if (isJpeg(bytes)) {
        std::unique_ptr<void, TurboJpegDeleter> handle(tjInitDecompress());
        return handle ? jpegHeaderSize(handle.get(), bytes) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int64_t> ReportImage::decodingCost(const std::vector<std::uint8_t>& bytes) {
    const std::optional<PixelSize> stored = storedSize(bytes);
    if (!stored) return std::nullopt;
    const std::int64_t width = stored->width;
    const std::int64_t height = stored->height;
    if (!isPng(bytes)) return width * height * 4;
    // IHDR: bit depth, colour type, compression, filter, interlace follow the size.
    if (bytes.size() < 29) return std::nullopt;
    const std::int64_t bitDepth = std::clamp<std::int64_t>(bytes[24], 1, 16);
    const std::int64_t channels = bytes[25] == PNG_COLOR_TYPE_GRAY || bytes[25] == PNG_COLOR_TYPE_PALETTE ? 1
                                  : bytes[25] == PNG_COLOR_TYPE_GRAY_ALPHA                              ? 2
                                  : bytes[25] == PNG_COLOR_TYPE_RGB                                     ? 3
                                                                                                         : 4;
    // Each row: its samples, packed, after its filter byte.
    const auto rowsOf = [&](std::int64_t columns, std::int64_t rows) {
        return columns > 0 && rows > 0 ? rows * ((columns * bitDepth * channels + 7) / 8 + 1) : 0;
    };
    if (bytes[28] == 0) return rowsOf(width, height);
    // Adam7: each pass's first column and row and its steps.
    constexpr std::array<std::array<std::int64_t, 4>, 7> passes{
        {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    std::int64_t inflated = 0;
    for (const auto& [x, y, xStep, yStep] : passes) inflated += rowsOf((width - x + xStep - 1) / xStep, (height - y + yStep - 1) / yStep);
    // Combining the passes' pixels and gathering the rows whole cost one and a half times the
    // inflating again (measured: 4.5-5.6 ns a byte either way with this weight).
    return inflated * 5 / 2;
}

std::optional<ReportImage> ReportImage::decode(const std::vector<std::uint8_t>& bytes, std::optional<PixelSize> fit,
                                               const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
    const std::optional<PixelSize> stored = storedSize(bytes);
    if (!stored) return std::nullopt;
    cairo_surface_t* surface = isPng(bytes) ? decodePng(bytes, fit, stop) : decodeJpeg(bytes, fit);
    // A decoding the stop cut short is no picture, and no fault of the file.
    if (stop.stop_requested()) {
        if (surface != nullptr) cairo_surface_destroy(surface);
        throw CancellationError();
    }
    if (surface == nullptr) return std::nullopt;
    ReportImage image(surface, *stored);
    // The file's own decoder has the last word on the size.
    if (cairo_image_surface_get_width(surface) < 1 || cairo_image_surface_get_height(surface) < 1) return std::nullopt;
    return image;
}

}  // namespace zentavo::meeting
