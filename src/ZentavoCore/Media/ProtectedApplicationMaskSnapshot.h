#pragma once

#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace zentavo::core {

// Where protected applications lie on one display at one moment, and whether the whole canvas
// must be masked because that cannot be trusted. Display regions are in display points
// (top-left origin); canvas regions, when given, are already in canvas pixels (bottom-left
// origin) and take precedence.
struct ProtectedApplicationMaskSnapshot {
    std::uint32_t displayID = 0;
    std::vector<Rect> canvasRegions;
    std::vector<Rect> displayRegions;
    std::optional<Rect> displayBounds;
    bool requiresFullCanvasMask = false;
    std::set<std::int32_t> protectedProcessIdentifiers;

    [[nodiscard]] static ProtectedApplicationMaskSnapshot withCanvasRegions(
        std::uint32_t displayID, std::vector<Rect> canvasRegions, bool requiresFullCanvasMask,
        std::set<std::int32_t> protectedProcessIdentifiers) {
        return {displayID, std::move(canvasRegions), {}, std::nullopt, requiresFullCanvasMask,
                std::move(protectedProcessIdentifiers)};
    }
    [[nodiscard]] static ProtectedApplicationMaskSnapshot withDisplayRegions(
        std::uint32_t displayID, std::vector<Rect> displayRegions, Rect displayBounds, bool requiresFullCanvasMask,
        std::set<std::int32_t> protectedProcessIdentifiers) {
        return {displayID, {}, std::move(displayRegions), displayBounds, requiresFullCanvasMask,
                std::move(protectedProcessIdentifiers)};
    }

    friend bool operator==(const ProtectedApplicationMaskSnapshot&, const ProtectedApplicationMaskSnapshot&) = default;
};

}  // namespace zentavo::core
