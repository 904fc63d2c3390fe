#pragma once

#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zentavo::core {

// Picks the display a window lies on: the one it overlaps most; on an exact tie the tied display
// holding the window's centre with the smallest number, else the smallest tied number; without
// any overlap the first display holding the centre. Without a usable frame or any such display:
// the pointer's display, else the main display (each only when listed), else the smallest number.
struct CaptureWindowDisplayResolver {
    using DisplayFrame = std::pair<std::uint32_t, Rect>;

    [[nodiscard]] std::optional<std::uint32_t> activeDisplayID(std::optional<Rect> frontmostWindowFrame,
                                                               const std::vector<DisplayFrame>& displayFrames,
                                                               std::optional<std::uint32_t> pointerDisplayID,
                                                               std::optional<std::uint32_t> mainDisplayID) const;
};

}  // namespace zentavo::core
