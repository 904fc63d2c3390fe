/*
 * Chooses the recording's watermark and paints it once into a small transparent picture. The
 * constructor tries the donor's logo, then the application icon, then the drawn discs, and moves
 * on when a PNG does not decode. Geometry is worked out in canvas pixels with a bottom-left
 * origin, while the drawing helper turns it into the top-left rows of a picture just large enough
 * for the mark. A drawing failure is logged and leaves no foreground.
 */
#include "ZentavoCore/Watermark/TopDonorVideoWatermark.h"

#include "Platform/Graphics/BitmapCanvas.h"
#include "Platform/Graphics/GraphicsError.h"
#include "Platform/System/Logger.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace zentavo::core {

namespace {

const platform::RgbaColor plateColour{0.02, 0.025, 0.04, 0.38};
constexpr double logoOpacity = 0.82;
const platform::RgbaColor outerDiscColour{0.04, 0.49, 1.0, 0.78};
const platform::RgbaColor middleDiscColour{0.025, 0.04, 0.075, 0.92};
const platform::RgbaColor innerDiscColour{0.15, 0.68, 1.0, 0.95};

// Gap to the canvas edges: 1.8 % of the shorter side, at least 10 pixels. A 1920 x 1080 canvas
// gives 19.44.
double margin(Size canvas) { return std::max(std::min(canvas.width, canvas.height) * 0.018, 10.0); }

// Draws into a transparent picture covering `area` (canvas pixels, bottom-left origin); the
// drawing callback works in the picture's own top-left pixel grid.
std::optional<TopDonorVideoWatermark::Foreground> drawn(Rect area, Size canvas,
                                                        const std::function<void(platform::BitmapCanvas&, double, double)>& draw) {
    // The upper edge has the largest y in bottom-left coordinates, so this is its distance from
    // the canvas top. The corners are then rounded outwards to keep partly covered edge pixels: a
    // disc area from 19.44 to 100.44 on a canvas 1080 high has its top at 979.56 and takes rows
    // 979 to 1060.
    const double top = canvas.height - area.maxY();
    const int x0 = static_cast<int>(std::floor(area.minX()));
    const int y0 = static_cast<int>(std::floor(top));
    const int x1 = static_cast<int>(std::ceil(area.maxX()));
    const int y1 = static_cast<int>(std::ceil(top + area.height()));
    if (x1 <= x0 || y1 <= y0) {
        return std::nullopt;
    }
    try {
        auto image = platform::PixelBuffer::allocate(x1 - x0, y1 - y0);
        image.fill(0);
        {
            // The inner scope ends the canvas before the picture it draws into is frozen and moved
            // out.
            platform::BitmapCanvas canvasDrawing(image);
            // Convert a bottom-left canvas y into the picture's rows.
            draw(canvasDrawing, -x0, canvas.height - y0);
        }
        image.freeze();
        return TopDonorVideoWatermark::Foreground{std::move(image), x0, y0};
    } catch (const platform::GraphicsError& error) {
        platform::Logger("com.zentavo.recorder", "Watermark").error("Cannot draw the watermark: " + error.message());
        return std::nullopt;
    }
}

std::optional<TopDonorVideoWatermark::Foreground> placeLogo(const platform::PixelBuffer& logo, Size canvas) {
    const auto where = TopDonorVideoWatermark::placement(Size{static_cast<double>(logo.width()), static_cast<double>(logo.height())}, canvas);
    return drawn(where.plate, canvas, [&](platform::BitmapCanvas& drawing, double dx, double flip) {
        // The plate goes first because the logo is blended over it.
        drawing.fillRoundedRectangle(where.plate.minX() + dx, flip - where.plate.maxY(), where.plate.width(),
                                     where.plate.height(), 0, plateColour);
        drawing.drawImage(logo, where.logo.minX() + dx, flip - where.logo.maxY(), where.logo.width(), where.logo.height(),
                          logoOpacity);
    });
}

std::optional<TopDonorVideoWatermark::Foreground> discMark(Size canvas) {
    // The side is 7.5 % of the shorter canvas side within 42 to 116 pixels, so 81 for a height of
    // 1080.
    const double side = std::clamp(std::min(canvas.width, canvas.height) * 0.075, 42.0, 116.0);
    const double g = margin(canvas);
    const Rect outer(canvas.width - side - g, g, side, side);
    return drawn(outer, canvas, [&](platform::BitmapCanvas& drawing, double dx, double flip) {
        const auto disc = [&](double inset, const platform::RgbaColor& colour) {
            const Rect square = outer.insetBy(inset, inset);
            drawing.fillRoundedRectangle(square.minX() + dx, flip - square.maxY(), square.width(), square.height(),
                                         square.width() / 2, colour);
        };
        // Painted from the largest to the smallest, since each disc covers the middle of the one
        // before. The insets apply on both sides, leaving 100 %, 54 % and 22 % of the full
        // diameter.
        disc(0, outerDiscColour);
        disc(side * 0.23, middleDiscColour);
        disc(side * 0.39, innerDiscColour);
    });
}

std::optional<platform::PixelBuffer> decoded(const std::vector<std::uint8_t>& bytes) {
    try {
        // A failed decode becomes an empty result so that the constructor can try its next choice.
        return platform::decodePng(bytes);
    } catch (const platform::GraphicsError&) {
        return std::nullopt;
    }
}

}  // namespace

TopDonorVideoWatermark::Placement TopDonorVideoWatermark::placement(Size logoSize, Size canvas) {
    const double maximumWidth = std::clamp(canvas.width * 0.12, 56.0, 320.0);
    const double maximumHeight = std::clamp(canvas.height * 0.08, 32.0, 160.0);
    // The lower bound of 1 keeps a zero logo side from dividing by zero.
    const double scale =
        std::min(maximumWidth / std::max(logoSize.width, 1.0), maximumHeight / std::max(logoSize.height, 1.0));
    const double width = scale * logoSize.width;
    const double height = scale * logoSize.height;
    const double inset = std::max(std::min(canvas.width, canvas.height) * 0.008, 6.0);
    const double g = margin(canvas);
    const Rect plate(canvas.width - width - 2 * inset - g, g, width + 2 * inset, height + 2 * inset);
    return {scale, plate, Rect(plate.minX() + inset, plate.minY() + inset, width, height)};
}

TopDonorVideoWatermark::TopDonorVideoWatermark(const std::optional<DonorLogo>& donor, Size canvasSize,
                                               const std::optional<std::vector<std::uint8_t>>& applicationIcon)
    : source_(ZentavoFallback{}) {
    if (donor) {
        if (const auto logo = decoded(donor->logoData)) {
            // Set only once the logo has decoded; until then the source stays the fallback, which
            // is also right for the icon and the discs.
            source_ = ApprovedDonor{donor->donorId};
            foreground_ = placeLogo(*logo, canvasSize);
            return;
        }
    }
    if (applicationIcon) {
        if (const auto icon = decoded(*applicationIcon)) {
            foreground_ = placeLogo(*icon, canvasSize);
            return;
        }
    }
    foreground_ = discMark(canvasSize);
}

}  // namespace zentavo::core
