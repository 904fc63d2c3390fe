/*
 * Pixel operations on 32-bit BGRA buffers: fitting a picture onto black, hiding regions behind a
 * blurred mosaic, blending an overlay, crossfading and copying. The rectangle helpers do the
 * geometry first, so the pixel loops and libyuv calls work only on areas already clipped to the
 * buffer. Whole-picture work goes to libyuv, while making rows opaque and painting mosaic cells
 * are done here by hand. Flattening a frame chains two of the operations: the frame is laid on
 * black, then the overlay is blended onto that opaque result. Results are written into the
 * caller's destination buffer, except that flattening returns a new one.
 */
#include "Platform/Graphics/FrameCompositing.h"

#include "Platform/Graphics/GraphicsError.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zentavo::platform {

namespace {

// Bytes lie in memory as B, G, R, A, so in a little-endian word alpha is the top byte. The value
// serves both as a fill colour and as the mask that is ORed in to force alpha to 255.
constexpr std::uint32_t opaqueBlack = 0xFF000000U;

// libyuv takes strides as int, hence the narrowing.
int strideOf(const PixelBuffer& buffer) { return static_cast<int>(buffer.stride()); }

// The coordinates are not checked here; callers pass a position taken from a rectangle that has
// been clipped and found non-empty.
const std::uint8_t* pixelAt(const PixelBuffer& buffer, int x, int y) {
    return buffer.row(y) + static_cast<std::size_t>(x) * PixelBuffer::bytesPerPixel;
}
std::uint8_t* mutablePixelAt(PixelBuffer& buffer, int x, int y) {
    return buffer.mutableRow(y) + static_cast<std::size_t>(x) * PixelBuffer::bytesPerPixel;
}

// Rounds to the nearest step after clamping, so 0.5 becomes 127.5 and then 128, and values outside
// 0 to 1 saturate instead of wrapping in the cast.
std::uint8_t toByte(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Copies a row and makes it opaque (`from` may be `to`). At -O2 the compiler does not vectorize
// a loop of unknown length, and a scalar loop is several times slower than the memory it walks;
// where SSE2 is there, the row goes four pixels at a time.
void copyOpaque(const std::uint32_t* from, std::uint32_t* to, int width) {
    // Shared by both loops: the vector loop leaves it at the first pixel it did not handle, and
    // the scalar loop finishes from there. With a width of 10, two quads cover 0 to 7 and the
    // scalar loop does 8 and 9.
    int x = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(static_cast<int>(opaqueBlack));
    for (; x + 4 <= width; x += 4) {
        // The unaligned load and store are needed because a row may start at any pixel of the
        // buffer. Each quad is read completely before it is written, which is what lets `from` and
        // `to` be the same row.
        const __m128i quad = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)), mask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), quad);
    }
#endif
    for (; x < width; ++x) {
        to[x] = from[x] | opaqueBlack;
    }
}

// `what` is put into the message, as in "The frame pixel buffer is empty."
void requireNonEmpty(const PixelBuffer& buffer, const char* what) {
    if (buffer.isEmpty()) {
        throw GraphicsError(std::string("The ") + what + " pixel buffer is empty.");
    }
}

// Per-cell averages of the frame, blurred across cells. Averaging every second pixel of every
// second row is indistinguishable after a blur of this radius and halves the memory traffic
// twice over; the blur runs on cell centres, so its cost is independent of the frame size.
class CellTable {
public:
    // Expects `area` to be non-empty and inside the frame. The steps depend on each other:
    // averages fills values_, blur smooths it in place, and tint packs it into the pixels that
    // colourAt returns.
    CellTable(const PixelBuffer& frame, PixelRect area, const ObscureStyle& style)
        : cellSize_(std::max(style.cellSize, 1)) {
        // Rounds up so that a partial cell at the right or bottom edge counts: 1920 pixels in
        // cells of 50 give 39 columns, the last only 20 pixels wide.
        const int columns = (frame.width() + cellSize_ - 1) / cellSize_;
        const int rows = (frame.height() + cellSize_ - 1) / cellSize_;
        // The blur radius is converted from pixels to cells, and three sigmas hold nearly all of a
        // Gaussian's weight. A radius of 8 with cells of 16 gives a sigma of 0.5 and a reach of 2;
        // a radius of 0 gives a reach of 0, which skips the blur and its division by sigma.
        const double sigma = std::max(style.blurRadius, 0.0) / cellSize_;
        const int reach = static_cast<int>(std::ceil(3 * sigma));
        // Enough cells beyond the area that clamping at the table's edge changes nothing inside it.
        firstColumn_ = std::max(area.x / cellSize_ - reach - 1, 0);
        firstRow_ = std::max(area.y / cellSize_ - reach - 1, 0);
        // The last pixel inside the area is at x + width - 1; without the subtraction, an area
        // ending exactly on a cell border would pull in one more column. With cells of 16, a reach
        // of 2, x = 100 and width 50, the table spans columns 3 to 12.
        const int lastColumn = std::min((area.x + area.width - 1) / cellSize_ + reach + 1, columns - 1);
        const int lastRow = std::min((area.y + area.height - 1) / cellSize_ + reach + 1, rows - 1);
        columns_ = lastColumn - firstColumn_ + 1;
        rows_ = lastRow - firstRow_ + 1;
        averages(frame);
        if (reach > 0) {
            blur(sigma, reach);
        }
        tint(style.tint);
    }

    // Takes frame coordinates and does no bounds check: the pixel must lie in a cell the table
    // covers, which holds for any pixel of the area given to the constructor.
    [[nodiscard]] std::uint32_t colourAt(int x, int y) const {
        return packed_[static_cast<std::size_t>((y / cellSize_ - firstRow_) * columns_ + (x / cellSize_ - firstColumn_))];
    }
    [[nodiscard]] int cellSize() const { return cellSize_; }

private:
    void averages(const PixelBuffer& frame) {
        values_.assign(static_cast<std::size_t>(columns_ * rows_) * 3, 0.0F);
        // One running B, G, R sum per column, reused for each row of cells. Adding up all columns
        // line by line reads the frame in memory order instead of jumping down one cell at a time.
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(columns_) * 3);
        for (int row = 0; row < rows_; ++row) {
            std::fill(sums.begin(), sums.end(), 0U);
            const int y0 = (firstRow_ + row) * cellSize_;
            const int y1 = std::min(y0 + cellSize_, frame.height());
            // Counted rather than computed from the cell size, because the bottom row of cells may
            // be cut short by the frame's edge.
            int rowsRead = 0;
            for (int y = y0; y < y1; y += 2, ++rowsRead) {
                const std::uint8_t* line = frame.row(y);
                for (int column = 0; column < columns_; ++column) {
                    const int x0 = (firstColumn_ + column) * cellSize_;
                    const int x1 = std::min(x0 + cellSize_, frame.width());
                    std::uint32_t b = 0;
                    std::uint32_t g = 0;
                    std::uint32_t r = 0;
                    for (int x = x0; x < x1; x += 2) {
                        const std::uint8_t* pixel = line + static_cast<std::size_t>(x) * 4;
                        b += pixel[0];
                        g += pixel[1];
                        r += pixel[2];
                    }
                    auto* sum = &sums[static_cast<std::size_t>(column) * 3];
                    sum[0] += b;
                    sum[1] += g;
                    sum[2] += r;
                }
            }
            for (int column = 0; column < columns_; ++column) {
                const int x0 = (firstColumn_ + column) * cellSize_;
                const int x1 = std::min(x0 + cellSize_, frame.width());
                // Stepping by two from x0 visits half the width rounded up: a cell 5 pixels wide
                // is sampled at offsets 0, 2 and 4, and (5 + 1) / 2 is 3. This must stay in step
                // with the sampling loop above, or the averages come out too bright or too dark.
                const int count = rowsRead * ((x1 - x0 + 1) / 2);
                for (int channel = 0; channel < 3; ++channel) {
                    values_[static_cast<std::size_t>((row * columns_ + column) * 3 + channel)] =
                        count > 0 ? static_cast<float>(sums[static_cast<std::size_t>(column * 3 + channel)]) / static_cast<float>(count)
                                  : 0.0F;
                }
            }
        }
    }

    // Separable Gaussian over cell centres; samples beyond the edge repeat the edge cell, the way
    // a picture clamped to its extent blurs without darkening at the border.
    void blur(double sigma, int reach) {
        std::vector<float> weights(static_cast<std::size_t>(2 * reach + 1));
        float total = 0;
        for (int k = -reach; k <= reach; ++k) {
            const auto weight = static_cast<float>(std::exp(-(k * k) / (2 * sigma * sigma)));
            weights[static_cast<std::size_t>(k + reach)] = weight;
            total += weight;
        }
        // Scaling the weights to a sum of 1 keeps a flat area at its own brightness.
        for (auto& weight : weights) {
            weight /= total;
        }
        // The horizontal pass writes to a second array because each cell still needs its
        // neighbours' unblurred values.
        std::vector<float> pass(values_.size(), 0.0F);
        for (int row = 0; row < rows_; ++row) {
            for (int column = 0; column < columns_; ++column) {
                for (int k = -reach; k <= reach; ++k) {
                    const int source = std::clamp(column + k, 0, columns_ - 1);
                    for (int channel = 0; channel < 3; ++channel) {
                        pass[static_cast<std::size_t>((row * columns_ + column) * 3 + channel)] +=
                            weights[static_cast<std::size_t>(k + reach)] *
                            values_[static_cast<std::size_t>((row * columns_ + source) * 3 + channel)];
                    }
                }
            }
        }
        // The vertical pass accumulates with +=, so the old averages must be cleared first; by now
        // everything it needs is in `pass`.
        std::fill(values_.begin(), values_.end(), 0.0F);
        for (int row = 0; row < rows_; ++row) {
            for (int k = -reach; k <= reach; ++k) {
                const int source = std::clamp(row + k, 0, rows_ - 1);
                for (int column = 0; column < columns_; ++column) {
                    for (int channel = 0; channel < 3; ++channel) {
                        values_[static_cast<std::size_t>((row * columns_ + column) * 3 + channel)] +=
                            weights[static_cast<std::size_t>(k + reach)] *
                            pass[static_cast<std::size_t>((source * columns_ + column) * 3 + channel)];
                    }
                }
            }
        }
    }

    // Mixes the tint over each cell by its alpha and packs the result as an opaque pixel. The
    // tint's channels are not premultiplied, so they are multiplied by alpha here: a cell value of
    // 200 under black at alpha 0.25 becomes 200 · 0.75 = 150.
    void tint(const RgbaColor& colour) {
        const double alpha = std::clamp(colour.alpha, 0.0, 1.0);
        const double keep = 1 - alpha;
        // Listed blue, green, red to match the channel order of values_ and the shift of 8 ·
        // channel below.
        const double added[3] = {colour.blue * alpha * 255, colour.green * alpha * 255, colour.red * alpha * 255};
        packed_.resize(static_cast<std::size_t>(columns_ * rows_));
        for (std::size_t cell = 0; cell < packed_.size(); ++cell) {
            std::uint32_t pixel = 0xFF000000U;
            for (int channel = 0; channel < 3; ++channel) {
                const double value = values_[cell * 3 + static_cast<std::size_t>(channel)] * keep + added[channel];
                pixel |= static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L)) << (8 * channel);
            }
            packed_[cell] = pixel;
        }
    }

    int cellSize_;
    // Position of the table's first cell in the frame's cell grid. That grid starts at the frame's
    // top-left pixel, not at the area, so cell borders do not depend on which area is asked for.
    int firstColumn_ = 0;
    int firstRow_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    // Three floats per cell (B, G, R, on a scale of 0 to 255), row by row.
    std::vector<float> values_;
    // The finished colours, one per cell in the same order; filled by tint.
    std::vector<std::uint32_t> packed_;
};

}  // namespace

// Cuts by edges rather than by size, so a negative origin shortens the rectangle: {-10, 5, 30, 20}
// in a 100x15 buffer becomes {0, 5, 20, 10}. Negative sizes count as 0, and a rectangle with
// nothing left comes back as the default one.
PixelRect PixelRect::clippedTo(int bufferWidth, int bufferHeight) const {
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + std::max(width, 0), bufferWidth);
    const int bottom = std::min(y + std::max(height, 0), bufferHeight);
    if (right <= left || bottom <= top) {
        return {};
    }
    return {left, top, right - left, bottom - top};
}

// Colour channels are multiplied by alpha before rounding. Pure red at alpha 0.5 gives 128 for
// both red and alpha, that is 0x80800000.
std::uint32_t RgbaColor::premultipliedBgra() const {
    const double a = std::clamp(alpha, 0.0, 1.0);
    return static_cast<std::uint32_t>(toByte(blue * a)) | static_cast<std::uint32_t>(toByte(green * a)) << 8U |
           static_cast<std::uint32_t>(toByte(red * a)) << 16U | static_cast<std::uint32_t>(toByte(a)) << 24U;
}

PixelRect fittedPixelRect(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight, bool preservesAspectRatio) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) {
        return {};
    }
    if (!preservesAspectRatio) {
        return {0, 0, frameWidth, frameHeight};
    }
    // The smaller ratio makes the whole picture fit; the other dimension gets the bars.
    const double scale = std::min(static_cast<double>(frameWidth) / sourceWidth, static_cast<double>(frameHeight) / sourceHeight);
    const double width = sourceWidth * scale;
    const double height = sourceHeight * scale;
    // Rounds the two edges instead of the position and size, so the rectangle stays centred to
    // within a pixel. For 1920x1080 in 1000x1000 the height is 562.5, the edges 218.75 and 781.25
    // round to 219 and 781, and the picture is 562 high.
    const auto edges = [](double frame, double size) {
        auto low = static_cast<int>(std::lround((frame - size) / 2));
        auto high = static_cast<int>(std::lround((frame + size) / 2));
        if (high <= low) {
            // A sliver thinner than a pixel still shows as one.
            low = std::clamp(low, 0, static_cast<int>(frame) - 1);
            high = low + 1;
        }
        return std::pair{low, high};
    };
    const auto [left, right] = edges(frameWidth, width);
    const auto [top, bottom] = edges(frameHeight, height);
    return {left, top, right - left, bottom - top};
}

// Writes every pixel of the destination exactly once as bar or picture, apart from the second pass
// after scaling, so its old content never matters. Setting alpha to 255 without touching the
// colours equals blending over black when the source is premultiplied.
void fitOnBlack(PixelSource source, PixelBuffer& destination, PixelRect fitted) {
    requireNonEmpty(destination, "destination");
    const int width = destination.width();
    const int height = destination.height();
    const int stride = strideOf(destination);
    std::uint8_t* pixels = destination.mutableData();
    // An empty source is treated like an empty rectangle, so both end in a completely black
    // destination.
    const PixelRect area = source.isEmpty() ? PixelRect{} : fitted.clippedTo(width, height);
    if (area.isEmpty()) {
        libyuv::ARGBRect(pixels, stride, 0, 0, width, height, opaqueBlack);
        return;
    }
    // The bars: above, below, left and right of the picture.
    if (area.y > 0) {
        libyuv::ARGBRect(pixels, stride, 0, 0, width, area.y, opaqueBlack);
    }
    if (area.y + area.height < height) {
        libyuv::ARGBRect(pixels, stride, 0, area.y + area.height, width, height - area.y - area.height, opaqueBlack);
    }
    if (area.x > 0) {
        libyuv::ARGBRect(pixels, stride, 0, area.y, area.x, area.height, opaqueBlack);
    }
    if (area.x + area.width < width) {
        libyuv::ARGBRect(pixels, stride, area.x + area.width, area.y, width - area.x - area.width, area.height, opaqueBlack);
    }
    std::uint8_t* target = mutablePixelAt(destination, area.x, area.y);
    if (area.width == source.width && area.height == source.height) {
        // The common case (a display recorded at its own size): one pass that copies and makes
        // every pixel opaque, as cheap as the copy alone.
        for (int row = 0; row < area.height; ++row) {
            copyOpaque(reinterpret_cast<const std::uint32_t*>(source.pixels + source.stride * static_cast<std::size_t>(row)),
                       reinterpret_cast<std::uint32_t*>(target + static_cast<std::size_t>(row) * destination.stride()), area.width);
        }
        return;
    }
    // Box filtering averages every source pixel when shrinking, so thin text and lines of a
    // larger display stay legible instead of aliasing; it costs about the same as bilinear here,
    // and libyuv uses bilinear for enlarging anyway.
    if (libyuv::ARGBScale(source.pixels, static_cast<int>(source.stride), source.width, source.height, target, stride, area.width,
                          area.height, libyuv::kFilterBox) != 0) {
        throw GraphicsError("Could not scale a " + std::to_string(source.width) + "x" + std::to_string(source.height) +
                            " picture onto the canvas.");
    }
    // Scaling carries the source's alpha along, so the rows are made opaque in place afterwards.
    for (int row = 0; row < area.height; ++row) {
        auto* to = reinterpret_cast<std::uint32_t*>(target + static_cast<std::size_t>(row) * destination.stride());
        copyOpaque(to, to, area.width);
    }
}

// Regions may overlap or reach beyond the frame; those wholly outside are dropped. Pixels inside
// are replaced, not blended, by the colour of their cell.
void obscureRegions(PixelBuffer& frame, std::span<const PixelRect> regions, const ObscureStyle& style) {
    requireNonEmpty(frame, "frame");
    std::vector<PixelRect> clipped;
    clipped.reserve(regions.size());
    PixelRect bounds;
    for (const auto& region : regions) {
        const auto piece = region.clippedTo(frame.width(), frame.height());
        if (piece.isEmpty()) {
            continue;
        }
        if (clipped.empty()) {
            // The first piece replaces the default rectangle instead of being merged with it,
            // which would stretch the bounds to the frame's origin.
            bounds = piece;
        } else {
            const int right = std::max(bounds.x + bounds.width, piece.x + piece.width);
            const int bottom = std::max(bounds.y + bounds.height, piece.y + piece.height);
            bounds.x = std::min(bounds.x, piece.x);
            bounds.y = std::min(bounds.y, piece.y);
            bounds.width = right - bounds.x;
            bounds.height = bottom - bounds.y;
        }
        clipped.push_back(piece);
    }
    if (clipped.empty()) {
        return;
    }
    // Must be built before anything is painted: all colours then come from the untouched frame,
    // and overlapping regions paint the same colour twice instead of averaging already hidden
    // pixels. One table over the common bounds serves all regions.
    const CellTable cells(frame, bounds, style);
    const int cellSize = cells.cellSize();
    for (const auto& piece : clipped) {
        for (int y = piece.y; y < piece.y + piece.height; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(frame.mutableRow(y));
            int x = piece.x;
            const int end = piece.x + piece.width;
            while (x < end) {
                // Fills up to the next cell border or the region's edge. With cells of 16, pixels
                // 20 to 49 are painted as runs ending at 32, 48 and 50.
                const int runEnd = std::min((x / cellSize + 1) * cellSize, end);
                std::fill(line + x, line + runEnd, cells.colourAt(x, y));
                x = runEnd;
            }
        }
    }
}

// Unlike the other operations, an empty buffer here means nothing to do, not an error; flattened
// relies on this for frames without an overlay picture.
void compositeOver(PixelBuffer& destination, const PixelBuffer& overlay, int x, int y) {
    if (destination.isEmpty() || overlay.isEmpty()) {
        return;
    }
    const PixelRect area = PixelRect{x, y, overlay.width(), overlay.height()}.clippedTo(destination.width(), destination.height());
    if (area.isEmpty()) {
        return;
    }
    std::uint8_t* target = mutablePixelAt(destination, area.x, area.y);
    // Moves the clipped corner back into the overlay's own coordinates: at x = -5 the area starts
    // at 0, so reading starts at overlay column 5. ARGBBlend expects a premultiplied source and
    // sets the destination's alpha to 255.
    libyuv::ARGBBlend(pixelAt(overlay, area.x - x, area.y - y), strideOf(overlay), target, strideOf(destination), target,
                      strideOf(destination), area.width, area.height);
}

PixelBuffer flattened(const PixelBuffer& frame, const PixelOverlay& overlay) {
    requireNonEmpty(frame, "frame");
    PixelBuffer result = PixelBuffer::allocate(frame.width(), frame.height());
    // The sizes match, so this takes the plain copying path without scaling and leaves no bars.
    fitOnBlack(frame, result, PixelRect{0, 0, frame.width(), frame.height()});
    compositeOver(result, overlay.image, overlay.x, overlay.y);
    return result;
}

void crossfade(PixelBuffer& destination, const PixelBuffer& other, double amount) {
    requireNonEmpty(destination, "destination");
    requireNonEmpty(other, "crossfade");
    if (destination.width() != other.width() || destination.height() != other.height()) {
        throw GraphicsError("Cannot crossfade pictures of different sizes.");
    }
    // NaN would pass through the clamp and has no defined rounding, so it counts as no fade.
    const double clamped = std::isnan(amount) ? 0.0 : std::clamp(amount, 0.0, 1.0);
    // libyuv takes the share of the second picture as an 8-bit fraction, so 0.5 becomes 128. The
    // two ends are handled separately: 0.001 rounds to 0 and leaves the destination alone, while
    // 0.999 rounds to 256, which is beyond that range, and becomes a plain copy.
    const auto fraction = static_cast<int>(std::lround(clamped * 256));
    if (fraction <= 0) {
        return;
    }
    if (fraction >= 256) {
        copyPixels(other, destination);
        return;
    }
    std::uint8_t* target = destination.mutableData();
    libyuv::ARGBInterpolate(target, strideOf(destination), other.data(), strideOf(other), target,
                            strideOf(destination), destination.width(), destination.height(), fraction);
}

void copyPixels(const PixelBuffer& source, PixelBuffer& destination) {
    requireNonEmpty(source, "source");
    requireNonEmpty(destination, "destination");
    if (source.width() != destination.width() || source.height() != destination.height()) {
        throw GraphicsError("Cannot copy pictures of different sizes.");
    }
    // Shared pixels already hold the same picture, so this returns before asking for write access.
    // Sizes are compared first, so a mismatch throws even then.
    if (source.sharesPixelsWith(destination)) {
        return;
    }
    libyuv::ARGBCopy(source.data(), strideOf(source), destination.mutableData(), strideOf(destination), source.width(),
                     source.height());
}

}  // namespace zentavo::platform
