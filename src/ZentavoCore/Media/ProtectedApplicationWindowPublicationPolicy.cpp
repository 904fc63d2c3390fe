/*
 * Checks each on-screen window of a protected process in the window server's listing against the
 * shareable listing, and asks for a full mask at the first one left unconfirmed. The comparison
 * runs one way: a window found only in the shareable listing does not trigger it.
 */
#include "ZentavoCore/Media/ProtectedApplicationWindowPublicationPolicy.h"

#include <cmath>

namespace zentavo::core {

bool ProtectedApplicationWindowPublicationPolicy::isPublishable(const Rect& frame) {
    return std::isfinite(frame.origin.x) && std::isfinite(frame.origin.y) && std::isfinite(frame.size.width) &&
           std::isfinite(frame.size.height) && frame.width() > 1 && frame.height() > 1;
}

bool ProtectedApplicationWindowPublicationPolicy::framesMateriallyMatch(const Rect& a, const Rect& b) {
    const double t = frameMatchTolerance;
    // The limit itself still matches: widths of 100 and 102 agree, 100 and 103 do not.
    return std::abs(a.minX() - b.minX()) <= t && std::abs(a.minY() - b.minY()) <= t &&
           std::abs(a.width() - b.width()) <= t && std::abs(a.height() - b.height()) <= t;
}

bool ProtectedApplicationWindowPublicationPolicy::requiresFullCanvasMask(
    const std::set<std::int32_t>& protectedProcessIdentifiers, const Surfaces& shareableWindows,
    const Surfaces& windowServer) {
    if (protectedProcessIdentifiers.empty()) {
        return false;
    }
    for (const auto& [id, surface] : windowServer) {
        if (!surface.isOnScreen || !protectedProcessIdentifiers.contains(surface.ownerProcessIdentifier)) {
            continue;
        }
        const auto published = shareableWindows.find(id);
        // The lookup result must be tested before it is dereferenced. A protected window one point
        // wide or less counts as unconfirmed even when both listings agree on it.
        const bool confirmed = isPublishable(surface.frame) && published != shareableWindows.end() &&
                               published->second.ownerProcessIdentifier == surface.ownerProcessIdentifier &&
                               published->second.isOnScreen && isPublishable(published->second.frame) &&
                               framesMateriallyMatch(surface.frame, published->second.frame);
        if (!confirmed) {
            return true;
        }
    }
    return false;
}

}  // namespace zentavo::core
