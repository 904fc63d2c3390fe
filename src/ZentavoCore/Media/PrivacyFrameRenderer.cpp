/*
 * Produces a finished picture of two centred text lines on a plain background. The constructor
 * checks the canvas and builds the pool once; after that each render() takes a buffer from it,
 * clears it, draws the labels and freezes it before handing it out. layout() derives the text
 * sizes from the canvas alone, and drawLabels() then shrinks a line that measures too wide.
 * Failures of the pool and of canvas creation are turned into PrivacyFrameRendererError, so the
 * graphics layer's own error does not escape from those steps.
 */
#include "ZentavoCore/Media/PrivacyFrameRenderer.h"

#include "Foundation/Text/TextOperations.h"
#include "Foundation/Text/Unicode.h"
#include "Platform/Graphics/BitmapCanvas.h"
#include "Platform/Graphics/GraphicsError.h"
#include "ZentavoCore/Media/PrivacyFrameRendererError.h"
#include "ZentavoCore/Settings/ProductInfo.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace zentavo::core {

namespace {

const platform::RgbaColor backgroundColour{0.055, 0.061, 0.075, 1};
const platform::RgbaColor titleColour{0.48, 0.44, 1.0, 1};
const platform::RgbaColor messageColour{0.91, 0.92, 0.95, 1};
constexpr double smallestTextSize = 5;
constexpr double titleOffsetInMessageSizes = 1.65;
// fontconfig resolves the generic family to the desktop's interface font (DejaVu Sans on a bare
// Debian); the title is its bold face, as the emphasized interface font is.
constexpr const char* interfaceFontFamily = "Sans";

// Whole positive numbers only: 1920 passes, while 0, -1, 1920.5, NaN and infinity fail.
bool isValidSide(double side) {
    // Below 2^63 so the side converts to a 64-bit integer exactly.
    return std::isfinite(side) && side > 0 && side == std::floor(side) && side < 9223372036854775808.0;
}

PrivacyFrameRendererError allocationFailure() {
    return PrivacyFrameRendererError(PrivacyFrameRendererError::CannotAllocatePixelBuffer{-ENOMEM});
}

}  // namespace

PrivacyFrameRenderer::PrivacyFrameRenderer(Size canvasSize) : canvasSize_(canvasSize) {
    if (!isValidSide(canvasSize.width) || !isValidSide(canvasSize.height)) {
        throw PrivacyFrameRendererError(PrivacyFrameRendererError::InvalidCanvasSize{canvasSize});
    }
    // Casting a double beyond the range of int is undefined, so this must come before the casts. A
    // side of 3000000000 is a valid whole number but stops here, reported as a pool that cannot be
    // made.
    if (canvasSize.width > std::numeric_limits<int>::max() || canvasSize.height > std::numeric_limits<int>::max()) {
        throw PrivacyFrameRendererError(PrivacyFrameRendererError::CannotCreatePixelBufferPool{});
    }
    width_ = static_cast<int>(canvasSize.width);
    height_ = static_cast<int>(canvasSize.height);
    try {
        pool_ = std::make_unique<platform::PixelBufferPool>(width_, height_, 2);
    } catch (const platform::GraphicsError&) {
        throw PrivacyFrameRendererError(PrivacyFrameRendererError::CannotCreatePixelBufferPool{});
    }
    // The pool is not replaced after construction, so this number stays the same for the
    // renderer's life.
    poolIdentity_ = reinterpret_cast<std::uintptr_t>(pool_.get());
}

PrivacyFrameRenderer::Layout PrivacyFrameRenderer::layout(int width, int height) {
    const double shorter = std::min(width, height);
    const double messageSize = std::clamp(shorter * 0.075, 10.0, 34.0);
    return {
        .titleSize = std::clamp(shorter * 0.038, 8.0, 18.0),
        .messageSize = messageSize,
        .widestLine = std::max(width * 0.82, 1.0),
        .titleCentreAboveMiddle = titleOffsetInMessageSizes * messageSize,
    };
}

std::string PrivacyFrameRenderer::sanitized(std::string_view message) {
    std::string joined;
    joined.reserve(message.size());
    // Going by scalar rather than by byte keeps multi-byte characters whole. Two newlines in a row
    // inside the text leave two spaces, as runs are not merged.
    for (const char32_t scalar : unicodeScalars(message)) {
        joined += isMember(CharacterClass::newlines, scalar) ? std::string(" ") : toUtf8(scalar);
    }
    std::string line = trimming(joined);
    return line.empty() ? std::string("Waiting for permitted content") : line;
}

platform::PixelBuffer PrivacyFrameRenderer::render(std::string_view message) {
    platform::PixelBuffer buffer;
    try {
        buffer = pool_->acquire();
    } catch (const platform::GraphicsError&) {
        throw allocationFailure();
    }
    if (buffer.data() == nullptr) {
        throw PrivacyFrameRendererError(PrivacyFrameRendererError::MissingPixelBufferStorage{});
    }
    // Clears whole rows by stride, padding past the visible width included, so nothing the buffer
    // held before remains in the frame.
    std::memset(buffer.mutableData(), 0, buffer.stride() * static_cast<std::size_t>(buffer.height()));
    drawLabels(sanitized(message), buffer);
    // Counted only after drawing succeeded; an exception from the steps above skips it. Freezing
    // comes last because drawing needs the buffer writable.
    ++renderedFrameCount_;
    buffer.freeze();
    return buffer;
}

void PrivacyFrameRenderer::drawLabels(const std::string& message, platform::PixelBuffer& buffer) const {
    std::unique_ptr<platform::BitmapCanvas> canvas;
    try {
        canvas = std::make_unique<platform::BitmapCanvas>(buffer);
    } catch (const platform::GraphicsError&) {
        throw PrivacyFrameRendererError(PrivacyFrameRendererError::CannotCreateBitmapContext{});
    }
    // The background covers the full canvas, so it has to be drawn before the text.
    canvas->fillReplacing(0, 0, width_, height_, backgroundColour);

    const Layout sizes = layout(width_, height_);
    // A line wider than the widest allowed shrinks in proportion once; one still too wide at the
    // smallest size runs over and is cut at the canvas edges.
    const auto fitted = [&](std::string_view text, double size, bool bold) {
        platform::FontSpec font{interfaceFontFamily, bold, size};
        const auto ink = canvas->measureText(text, font);
        if (ink.width > sizes.widestLine && ink.width > 0) {
            // With a widest line of 1574.4, text measuring 3148.8 at size 34 drops to 17; text
            // measuring 15744 would need 3.4 and stops at 5. layout() gives no size below 8, so
            // the lower limit cannot enlarge a line.
            font.pixelSize = std::max(sizes.widestLine * size / ink.width, smallestTextSize);
        }
        return font;
    };
    const double middleX = width_ / 2.0;
    const double middleY = height_ / 2.0;
    const std::string title(ProductInfo::name);
    // The title's place depends on the message size before fitting, so a long message that shrinks
    // does not move it. At 1080 high its centre is at 540 - 56.1 = 483.9.
    canvas->drawTextCentred(title, fitted(title, sizes.titleSize, true), titleColour, middleX,
                            middleY - sizes.titleCentreAboveMiddle);
    canvas->drawTextCentred(message, fitted(message, sizes.messageSize, false), messageColour, middleX, middleY);
}

}  // namespace zentavo::core
