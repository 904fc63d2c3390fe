/*
 * Computes the window content size for a video frame by converting pixels to logical units and
 * shrinking to the screen limit, without enlarging.
 */
#include "ZentavoApp/LiveOutput/LiveOutputSurfaceSizing.h"

#include <algorithm>
#include <cmath>

namespace zentavo::app {

namespace {
bool positiveFinite(double value) { return std::isfinite(value) && value > 0; }
}  // namespace

std::optional<QSizeF> LiveOutputSurfaceSizing::contentSize(QSizeF pixelSize, double backingScaleFactor,
                                                           QSizeF maximumPointSize) {
    if (!positiveFinite(pixelSize.width()) || !positiveFinite(pixelSize.height()) ||
        !positiveFinite(backingScaleFactor) || !positiveFinite(maximumPointSize.width()) ||
        !positiveFinite(maximumPointSize.height())) {
        return std::nullopt;
    }
    const double pointsWidth = pixelSize.width() / backingScaleFactor;
    const double pointsHeight = pixelSize.height() / backingScaleFactor;
    // For 3840x2160 at scale 2 and a limit of 960x1000, the factor is min(1, 0.5, 0.93) = 0.5,
    // giving 960x540.
    const double factor =
        std::min({1.0, maximumPointSize.width() / pointsWidth, maximumPointSize.height() / pointsHeight});
    // Extreme inputs can overflow the point size to infinity, which makes the factor 0.
    if (!positiveFinite(factor)) return std::nullopt;
    return QSizeF(std::max(1.0, std::floor(pointsWidth * factor)), std::max(1.0, std::floor(pointsHeight * factor)));
}

}  // namespace zentavo::app
