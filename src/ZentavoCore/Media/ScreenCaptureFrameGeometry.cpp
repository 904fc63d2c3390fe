/*
 * Carries display regions through display points, content points and source pixels to canvas
 * pixels for one captured frame. canvasRegions() first checks the frame's own report against the
 * expected display and the source size, then maps region by region, clipping at each stage. A
 * failed check or a single region that cannot be placed gives no result at all, so a caller never
 * gets a partial list. Nothing here keeps state between calls.
 */
#include "ZentavoCore/Media/ScreenCaptureFrameGeometry.h"

#include <algorithm>
#include <cmath>

namespace zentavo::core {

namespace {

// The first tolerance is in display points, the second in source pixels.
constexpr double screenAreaTolerance = 1;
constexpr double containmentTolerance = 2;

// The tolerance applies to each origin coordinate and each size on its own, so the far edges may
// differ by up to twice as much.
bool approximatelyEqual(const Rect& a, const Rect& b, double tolerance) {
    const double values[] = {a.minX(), a.minY(), a.width(), a.height(), b.minX(), b.minY(), b.width(), b.height()};
    if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); })) {
        return false;
    }
    return std::abs(a.minX() - b.minX()) <= tolerance && std::abs(a.minY() - b.minY()) <= tolerance &&
           std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

bool contains(const Rect& outer, const Rect& inner, double tolerance) {
    return inner.minX() >= outer.minX() - tolerance && inner.minY() >= outer.minY() - tolerance &&
           inner.maxX() <= outer.maxX() + tolerance && inner.maxY() <= outer.maxY() + tolerance;
}

Rect scaled(const Rect& rect, double factor) {
    return {rect.minX() * factor, rect.minY() * factor, rect.width() * factor, rect.height() * factor};
}

// Allows one percent of the expected size but at least one point: 50 expected allows 1 off, 1000
// expected allows 10.
bool sizeMatches(double content, double expected) {
    return std::abs(content - expected) <= std::max(std::abs(expected) * 0.01, 1.0);
}

}  // namespace

bool ScreenCaptureFrameGeometry::isUsable(const Rect& rect) {
    return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
           std::isfinite(rect.size.height) && rect.width() > 0 && rect.height() > 0;
}

std::optional<ScreenCaptureFrameGeometry> ScreenCaptureFrameGeometry::make(Rect contentRect, Rect screenRect,
                                                                           double contentScale, double scaleFactor) {
    if (!isUsable(contentRect) || !isUsable(screenRect) || !std::isfinite(contentScale) || contentScale <= 0 ||
        !std::isfinite(scaleFactor) || scaleFactor < 1 || scaleFactor > 4) {
        return std::nullopt;
    }
    return ScreenCaptureFrameGeometry{contentRect, screenRect, contentScale, scaleFactor};
}

std::optional<std::vector<Rect>> ScreenCaptureFrameGeometry::canvasRegions(const std::vector<Rect>& displayRegions,
                                                                           Rect expectedDisplayBounds,
                                                                           Size sourcePixelSize, Size canvasSize) const {
    const Size& source = sourcePixelSize;
    const Size& canvas = canvasSize;
    if (!isUsable(expectedDisplayBounds) || !std::isfinite(source.width) || !std::isfinite(source.height)) {
        return std::nullopt;
    }
    if (source.width <= 0 || source.height <= 0 || !std::isfinite(canvas.width) || !std::isfinite(canvas.height) ||
        canvas.width <= 0 || canvas.height <= 0) {
        return std::nullopt;
    }
    // Regions are given relative to the expected display, so a frame that shows a moved or resized
    // area would put them over the wrong content.
    if (!approximatelyEqual(screenRect, expectedDisplayBounds, screenAreaTolerance)) {
        return std::nullopt;
    }
    // A 1920-point-wide screen area at content scale 0.5 must report content about 960 points
    // wide, give or take 9.6.
    if (!sizeMatches(contentRect.width(), screenRect.width() * contentScale) ||
        !sizeMatches(contentRect.height(), screenRect.height() * contentScale)) {
        return std::nullopt;
    }
    // The content may overshoot the source by two pixels through rounding; the intersection with
    // sourceBounds below cuts that off again for each region.
    const Rect sourceBounds(0, 0, source.width, source.height);
    if (!contains(sourceBounds, scaled(contentRect, scaleFactor), containmentTolerance)) {
        return std::nullopt;
    }
    // One scale for both axes, with the rest split into equal bars: a 1000 x 1000 source on a 1920
    // x 1080 canvas gets s = 1.08 and starts at x = 420.
    const double s = std::min(canvas.width / source.width, canvas.height / source.height);
    const Rect fitted((canvas.width - source.width * s) / 2, (canvas.height - source.height * s) / 2, source.width * s,
                      source.height * s);
    const double kx = fitted.width() / source.width;
    const double ky = fitted.height() / source.height;
    if (!isUsable(fitted) || !std::isfinite(kx) || !std::isfinite(ky) || kx <= 0 || ky <= 0) {
        return std::nullopt;
    }
    const Rect canvasBounds(0, 0, canvas.width, canvas.height);
    std::vector<Rect> result;
    result.reserve(displayRegions.size());
    for (const auto& region : displayRegions) {
        if (!isUsable(region)) {
            return std::nullopt;
        }
        // A region that reaches past the captured area is clipped to it; one with no usable
        // overlap fails the whole call.
        const Rect onScreen = region.intersection(screenRect);
        if (!isUsable(onScreen)) {
            return std::nullopt;
        }
        // With the screen area starting at x = 100, content at x = 10 and content scale 0.5, a
        // region at x = 300 lands at 10 + 0.5 * 200 = 110 content points, which scale factor 2
        // turns into pixel 220.
        const Rect inContent(contentRect.minX() + contentScale * (onScreen.minX() - screenRect.minX()),
                             contentRect.minY() + contentScale * (onScreen.minY() - screenRect.minY()),
                             contentScale * onScreen.width(), contentScale * onScreen.height());
        const Rect inSource = scaled(inContent, scaleFactor).intersection(sourceBounds);
        if (!isUsable(inSource)) {
            return std::nullopt;
        }
        // Source rows count from the top and canvas rows from the bottom, so the region's lower
        // edge becomes its origin: y from 100 to 300 in a source 1000 high gives 700.
        const double flippedY = source.height - inSource.maxY();
        const Rect onCanvas = Rect(fitted.minX() + kx * inSource.minX(), fitted.minY() + ky * flippedY,
                                   kx * inSource.width(), ky * inSource.height())
                                  .intersection(canvasBounds);
        if (!isUsable(onCanvas)) {
            return std::nullopt;
        }
        result.push_back(onCanvas);
    }
    // An empty input gives an empty list, which is distinct from an absent result.
    return result;
}

}  // namespace zentavo::core
