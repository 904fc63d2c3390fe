#include "ZentavoEditorRender/Composition/RasterLayerBounds.h"

#include "Foundation/Error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace zentavo::render {

namespace {

// Bilinear resampling reads the pixels around the point it draws; whole-pixel placement of a
// moved layer rounds by up to half a pixel.
constexpr double resamplingMargin = 2;

struct Box {
    double left = std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();

    void add(double x, double y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

// The canvas grown by a pixel, which also covers the padding of an odd canvas.
std::array<RenderPoint, 4> canvasCorners(RenderSize canvas) {
    const double right = static_cast<double>(canvas.width) + 1;
    const double bottom = static_cast<double>(canvas.height) + 1;
    return {RenderPoint{-1, -1}, RenderPoint{right, -1}, RenderPoint{-1, bottom}, RenderPoint{right, bottom}};
}

// Where the parts of the layer that show at one set of animation values lie in its own pixels.
class VisibleArea {
public:
    VisibleArea(const RasterOverlayLayer& layer, RenderSize canvas) : layer_(layer), corners_(canvasCorners(canvas)) {}

    [[nodiscard]] bool everything() const { return everything_; }
    [[nodiscard]] const Box& box() const { return box_; }

    // At one instant: the canvas mapped back through the placement.
    void addInstant(const RenderTransform& values) {
        const AffineTransform m = layer_.placement(values);
        const double determinant = m.a * m.d - m.b * m.c;
        // A layer scaled to nothing along an axis shows all of its pixels along it.
        if (!(std::abs(determinant) > 0) || !std::isfinite(determinant)) {
            everything_ = true;
            return;
        }
        for (const RenderPoint& corner : corners_) {
            const double x = corner.x - m.tx;
            const double y = corner.y - m.ty;
            add((m.d * x - m.c * y) / determinant, (m.a * y - m.b * x) / determinant);
        }
    }

    // Between two instants, where the values go in straight lines from `from` to `to`.
    void addBetween(const RenderTransform& from, const RenderTransform& to) {
        addInstant(from);
        addInstant(to);
        // Moved only, or scaled without turning and without passing through zero: each
        // coordinate of a point mapped back moves monotonically, so the ends bound the way.
        const bool movedOnly = from.scaleX == to.scaleX && from.scaleY == to.scaleY && from.rotationDegrees == to.rotationDegrees;
        const bool scaledUpright = from.rotationDegrees == 0 && to.rotationDegrees == 0 && from.scaleX * to.scaleX > 0 &&
                                   from.scaleY * to.scaleY > 0;
        if (movedOnly || scaledUpright) return;
        // Turning: a point r from the frame's centre lands at least r times the smallest scale
        // from the centre's place, which moves in a straight line, so the farthest canvas
        // corner from either end's centre bounds r.
        if (from.scaleX * to.scaleX <= 0 || from.scaleY * to.scaleY <= 0) {
            everything_ = true;
            return;
        }
        const double smallestScale = std::min({std::abs(from.scaleX), std::abs(from.scaleY), std::abs(to.scaleX), std::abs(to.scaleY)});
        double farthest = 0;
        for (const RenderTransform& values : {from, to}) {
            const AffineTransform m = layer_.placement(values);
            const RenderPoint centre{layer_.frame.width / 2, layer_.frame.height / 2};
            const double centreX = m.a * centre.x + m.c * centre.y + m.tx;
            const double centreY = m.b * centre.x + m.d * centre.y + m.ty;
            for (const RenderPoint& corner : corners_) farthest = std::max(farthest, std::hypot(corner.x - centreX, corner.y - centreY));
        }
        const double radius = farthest / smallestScale;
        add(layer_.frame.width / 2 - radius, layer_.frame.height / 2 - radius);
        add(layer_.frame.width / 2 + radius, layer_.frame.height / 2 + radius);
    }

private:
    void add(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            everything_ = true;
            return;
        }
        box_.add(x, y);
    }

    const RasterOverlayLayer& layer_;
    std::array<RenderPoint, 4> corners_;
    Box box_;
    bool everything_ = false;
};

// Per-mille of a plain pixel's cost: what drawing a layer's picture and placing it costs for
// each pixel, measured with bench_RasterLayerCost's DrawWeights on 1920 × 1080 (a busy machine,
// ns a pixel): a shape's picture drawn 2.2; placed on whole pixels 0.63 (half transparent
// 0.88); scaled bilinearly 2.0-2.8; turned, through the turned clip, 10.7-11.9. A shape drawn
// and copied on whole pixels make one plain pixel together (the bound's unit, as when it
// counted pictures' pixels).
constexpr std::int64_t pictureWeight = 700;
constexpr std::int64_t copyWeight = 300;
constexpr std::int64_t scaledWeight = 1000;
constexpr std::int64_t turnedWeight = 4200;
constexpr std::int64_t weightScale = 1000;

// How a frame places the picture (see drawOverlay): a layer only moved lands on whole pixels
// and is copied when its picture holds it pixel for pixel; otherwise it is resampled, through a
// turned clip when turned.
std::int64_t placementWeight(const AffineTransform& placement, bool pixelForPixel) {
    if (placement.b != 0 || placement.c != 0) return turnedWeight;
    if (placement.a == 1 && placement.d == 1 && pixelForPixel) return copyWeight;
    return scaledWeight;
}

// The canvas area of `box`, clipped to the canvas.
double canvasArea(const Box& box, RenderSize canvas) {
    const double width = std::min(box.right, static_cast<double>(canvas.width)) - std::max(box.left, 0.0);
    const double height = std::min(box.bottom, static_cast<double>(canvas.height)) - std::max(box.top, 0.0);
    return width > 0 && height > 0 ? width * height : 0;
}

// The most a frame may spend placing the layer's picture, in weighted canvas pixels.
class PlacementCost {
public:
    PlacementCost(const RasterOverlayLayer& layer, RenderSize canvas)
        : layer_(layer),
          canvas_(canvas),
          pixelForPixel_(layer.pictureBounds.width == layer.pictureWidth && layer.pictureBounds.height == layer.pictureHeight) {}

    [[nodiscard]] double most() const { return most_; }

    void addInstant(const RenderTransform& values) {
        const AffineTransform m = layer_.placement(values);
        add(canvasArea(placedBox(m), canvas_), placementWeight(m, pixelForPixel_));
    }

    // Between two instants, the values going in straight lines from `from` to `to`.
    void addBetween(const RenderTransform& from, const RenderTransform& to) {
        const AffineTransform start = layer_.placement(from);
        const AffineTransform end = layer_.placement(to);
        std::int64_t weight = std::max(placementWeight(start, pixelForPixel_), placementWeight(end, pixelForPixel_));
        if (from.scaleX != to.scaleX || from.scaleY != to.scaleY) weight = std::max(weight, scaledWeight);
        Box box;
        if (from.rotationDegrees == to.rotationDegrees) {
            // Unturned on the way, each corner of the picture goes in a straight line.
            for (const Box& placed : {placedBox(start), placedBox(end)}) {
                box.add(placed.left, placed.top);
                box.add(placed.right, placed.bottom);
            }
        } else {
            // Turning, the picture stays within its farthest corner's reach of the frame's
            // centre, at the larger scale, wherever the centre is on its way.
            weight = turnedWeight;
            const RenderRect& bounds = layer_.pictureBounds;
            const double centreX = layer_.frame.width / 2;
            const double centreY = layer_.frame.height / 2;
            const double reach = std::hypot(std::max(std::abs(bounds.x - centreX), std::abs(bounds.x + bounds.width - centreX)),
                                            std::max(std::abs(bounds.y - centreY), std::abs(bounds.y + bounds.height - centreY)));
            const double scale = std::max({std::abs(from.scaleX), std::abs(from.scaleY), std::abs(to.scaleX), std::abs(to.scaleY)});
            for (const AffineTransform& m : {start, end}) {
                const double x = m.a * centreX + m.c * centreY + m.tx;
                const double y = m.b * centreX + m.d * centreY + m.ty;
                box.add(x - reach * scale, y - reach * scale);
                box.add(x + reach * scale, y + reach * scale);
            }
        }
        add(canvasArea(box, canvas_), weight);
    }

private:
    [[nodiscard]] Box placedBox(const AffineTransform& m) const {
        const RenderRect& bounds = layer_.pictureBounds;
        Box box;
        for (const RenderPoint& corner : {RenderPoint{bounds.x, bounds.y}, RenderPoint{bounds.x + bounds.width, bounds.y},
                                          RenderPoint{bounds.x, bounds.y + bounds.height},
                                          RenderPoint{bounds.x + bounds.width, bounds.y + bounds.height}}) {
            box.add(m.a * corner.x + m.c * corner.y + m.tx, m.b * corner.x + m.d * corner.y + m.ty);
        }
        return box;
    }

    void add(double area, std::int64_t weight) {
        // A placement beyond any number (a scale of infinity) covers the canvas.
        if (!std::isfinite(area)) area = static_cast<double>(canvas_.width) * static_cast<double>(canvas_.height);
        most_ = std::max(most_, area * static_cast<double>(weight));
    }

    const RasterOverlayLayer& layer_;
    RenderSize canvas_;
    bool pixelForPixel_;
    double most_ = 0;
};

}  // namespace

RenderRect visibleLayerBounds(const RasterOverlayLayer& layer, double width, double height, RenderSize canvas,
                              const std::function<bool()>& stopped) {
    VisibleArea area(layer, canvas);
    const std::vector<RasterOverlayLayer::Key>& keys = layer.keys;
    for (std::size_t i = 0; i < keys.size() && !area.everything(); ++i) {
        if (stopped && i % 4096 == 4095 && stopped()) throw CancellationError();
        if (keys[i].opacity > 0) area.addInstant(keys[i].transform);
        if (i + 1 < keys.size() && (keys[i].opacity > 0 || keys[i + 1].opacity > 0) && keys[i].transform != keys[i + 1].transform) {
            area.addBetween(keys[i].transform, keys[i + 1].transform);
        }
    }
    if (area.everything()) return {0, 0, width, height};
    const Box& box = area.box();
    const double left = std::max(0.0, std::floor(box.left - resamplingMargin));
    const double top = std::max(0.0, std::floor(box.top - resamplingMargin));
    const double right = std::min(width, std::ceil(box.right + resamplingMargin));
    const double bottom = std::min(height, std::ceil(box.bottom + resamplingMargin));
    if (!(right > left) || !(bottom > top)) return {};
    return {left, top, right - left, bottom - top};
}

std::int64_t layerDrawCost(const RasterOverlayLayer& layer, RenderSize canvas, const std::function<bool()>& stopped) {
    if (!layer.shown) return 0;
    PlacementCost placing(layer, canvas);
    const std::vector<RasterOverlayLayer::Key>& keys = layer.keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (stopped && i % 4096 == 4095 && stopped()) throw CancellationError();
        if (keys[i].opacity > 0) placing.addInstant(keys[i].transform);
        if (i + 1 < keys.size() && (keys[i].opacity > 0 || keys[i + 1].opacity > 0) && keys[i].transform != keys[i + 1].transform) {
            placing.addBetween(keys[i].transform, keys[i + 1].transform);
        }
    }
    const double picture = static_cast<double>(layer.pictureWidth) * layer.pictureHeight * pictureWeight;
    return static_cast<std::int64_t>(std::ceil((picture + placing.most()) / weightScale));
}

}  // namespace zentavo::render
