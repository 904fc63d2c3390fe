#pragma once

#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>
#include <map>
#include <set>

namespace zentavo::core {

// Decides when the window server and the capture source disagree about a protected window so
// much that its place cannot be trusted and the whole canvas must be masked.
struct ProtectedApplicationWindowPublicationPolicy {
    ProtectedApplicationWindowPublicationPolicy() = delete;

    // One window as one source publishes it.
    struct Surface {
        std::int32_t ownerProcessIdentifier = 0;
        Rect frame;  // display points
        bool isOnScreen = false;

        friend bool operator==(const Surface&, const Surface&) = default;
    };
    using Surfaces = std::map<std::uint32_t, Surface>;

    static constexpr double frameMatchTolerance = 2;

    // True when some on-screen window of a protected process that the window server shows is not
    // published by the capture source under the same number, owner and (within 2 points) frame.
    [[nodiscard]] static bool requiresFullCanvasMask(const std::set<std::int32_t>& protectedProcessIdentifiers,
                                                     const Surfaces& shareableWindows, const Surfaces& windowServer);

    // Finite, wider and taller than one point.
    [[nodiscard]] static bool isPublishable(const Rect& frame);
    // x, y, width and height each within 2 points.
    [[nodiscard]] static bool framesMateriallyMatch(const Rect& a, const Rect& b);
};

}  // namespace zentavo::core
