#pragma once

#include "ZentavoCore/Selection/Geometry.h"

#include <optional>
#include <vector>

namespace zentavo::core {

// What one captured frame reports about its own geometry: the captured content within the frame
// (content points), the captured area of the display (display points), content points per
// display point and source pixels per content point.
struct ScreenCaptureFrameGeometry {
    Rect contentRect;
    Rect screenRect;
    double contentScale = 1;
    double scaleFactor = 1;

    // Absent unless both rectangles have finite origins and positive finite sizes, the content
    // scale is positive and finite and the scale factor lies in [1, 4].
    [[nodiscard]] static std::optional<ScreenCaptureFrameGeometry> make(Rect contentRect, Rect screenRect,
                                                                       double contentScale, double scaleFactor);

    // Display regions (display points) placed on the canvas (pixels, bottom-left origin) for this
    // frame, fitted as the compositor fits the frame. Absent when any region cannot be placed, or
    // the frame shows another area than the expected display: the caller then masks everything.
    [[nodiscard]] std::optional<std::vector<Rect>> canvasRegions(const std::vector<Rect>& displayRegions,
                                                                 Rect expectedDisplayBounds, Size sourcePixelSize,
                                                                 Size canvasSize) const;

    // Finite origin, finite positive size.
    [[nodiscard]] static bool isUsable(const Rect& rect);

    friend bool operator==(const ScreenCaptureFrameGeometry&, const ScreenCaptureFrameGeometry&) = default;
};

}  // namespace zentavo::core
