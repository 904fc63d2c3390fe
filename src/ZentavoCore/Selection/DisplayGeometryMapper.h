#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/Geometry.h"

namespace zentavo::core {

// Stateless rules that place a point on a display and move it between the two global
// coordinate spaces. Safe from any thread.
struct DisplayGeometryMapper {
    // The display whose frame holds the point (minimum edges inside, maximum edges outside).
    // Where frames overlap, the preferred display wins while it holds the point, so a captured
    // display is not abandoned for a mirror of it; otherwise the main display, then the lower
    // number.
    [[nodiscard]] static std::optional<DisplayDescriptor> display(
        Point containingBottomLeftPoint, std::span<const DisplayDescriptor> displays,
        std::optional<std::uint32_t> preferring = std::nullopt);

    // Maps a top-left-origin point into the bottom-left-origin space of the first display whose
    // bounds hold it; nothing when none does or that display's bounds have no area.
    [[nodiscard]] static std::optional<Point> bottomLeftOriginPoint(
        Point fromTopLeftPoint, std::span<const DisplayDescriptor> displays);
};

}  // namespace zentavo::core
