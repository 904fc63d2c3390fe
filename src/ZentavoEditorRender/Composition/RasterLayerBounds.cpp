#include "ZentavoEditorRender/Composition/RasterLayerBounds.h"

#include "Foundation/Error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

}  // namespace zentavo::render
