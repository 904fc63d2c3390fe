/*
 * Picks one window from a list by filtering and then ranking. Windows that are off screen or too
 * small are left out, the rest are sorted through a chain of tie-breaks, and a copy of the first
 * is returned. No state outlives a call.
 */
#include "ZentavoCore/Previews/SourcePreviewRepresentativeWindowPolicy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentavo::core {

namespace {

// The finite test also keeps NaN out of the area comparison in the sort, where it would break the
// ordering std::stable_sort needs.
bool usableSize(const Rect& frame) {
    const double width = frame.width();
    const double height = frame.height();
    return std::isfinite(width) && std::isfinite(height) && width > 1 && height > 1;
}

}  // namespace

std::optional<SourcePreviewWindowCandidate> SourcePreviewRepresentativeWindowPolicy::preferred(
    const std::vector<SourcePreviewWindowCandidate>& candidates) {
    std::vector<SourcePreviewWindowCandidate> kept;
    for (const auto& candidate : candidates) {
        if (candidate.isOnScreen && usableSize(candidate.frame)) kept.push_back(candidate);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const SourcePreviewWindowCandidate& a, const SourcePreviewWindowCandidate& b) {
        const bool aNormal = a.layer == 0;
        const bool bNormal = b.layer == 0;
        if (aNormal != bNormal) return aNormal;
        if (a.isActive != b.isActive) return a.isActive;
        // A window without an index gets the largest value, so it ranks behind an indexed one; two
        // without an index go on to the area test.
        constexpr auto absent = std::numeric_limits<std::int64_t>::max();
        const auto aIndex = a.frontToBackIndex.value_or(absent);
        const auto bIndex = b.frontToBackIndex.value_or(absent);
        if (aIndex != bIndex) return aIndex < bIndex;
        const double aArea = a.frame.width() * a.frame.height();
        const double bArea = b.frame.width() * b.frame.height();
        if (aArea != bArea) return aArea > bArea;
        return a.windowID < b.windowID;
    });
    if (kept.empty()) return std::nullopt;
    return kept.front();
}

}  // namespace zentavo::core
