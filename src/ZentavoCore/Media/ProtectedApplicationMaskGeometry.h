#pragma once

#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace zentavo::core {

// Turns a window list into the regions of a display that must be obscured: protected windows
// padded and clipped to the display, minus what confidently opaque windows in front of them
// hide. Every doubt resolves towards masking more. Pure functions.
struct ProtectedApplicationMaskGeometry {
    struct Window {
        std::uint32_t id = 0;
        std::optional<std::int32_t> ownerProcessIdentifier;
        Rect frame;  // display points
        int layer = 0;
        bool isOnScreen = false;
        // Only true when the window server reports it fully opaque at layer 0 and both window
        // lists place it alike; only such windows hide what lies behind them.
        bool isConfidentlyOpaque = false;
        // Named as an application that is not protected: never masked for its process, which may
        // show a protected application beside it (a browser and one of its web applications).
        bool namesUnprotectedApplication = false;

        friend bool operator==(const Window&, const Window&) = default;
    };

    struct DisplayResolution {
        std::vector<Rect> regions;  // normalized, display points
        bool requiresFullCanvasMask = false;

        friend bool operator==(const DisplayResolution&, const DisplayResolution&) = default;
    };

    static constexpr double occluderInset = 8;

    [[nodiscard]] DisplayResolution resolveDisplayMask(const std::vector<Window>& windows,
                                                       const std::set<std::int32_t>& protectedProcessIdentifiers,
                                                       const std::vector<std::uint32_t>& frontToBackWindowIDs,
                                                       Rect displayBounds, double padding) const;

    // One window frame on the canvas (pixels, bottom-left origin) when the whole display fills
    // the fitted canvas area; for callers without per-frame geometry.
    [[nodiscard]] std::optional<Rect> canvasRegion(Rect windowFrame, Rect displayBounds, Size canvasSize,
                                                   double padding) const;

    // Unusable rectangles dropped, then every rectangle contained in one kept before it; overlaps
    // stay as they are.
    [[nodiscard]] static std::vector<Rect> normalizedMaskRegions(std::vector<Rect> regions);
};

}  // namespace zentavo::core
