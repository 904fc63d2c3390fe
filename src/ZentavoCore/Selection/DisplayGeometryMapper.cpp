/*
 * Finds the display under a bottom-left-origin point and converts top-left-origin points into that
 * space, using only the descriptors passed in.
 */
#include "ZentavoCore/Selection/DisplayGeometryMapper.h"

#include <algorithm>
#include <vector>

namespace zentavo::core {

std::optional<DisplayDescriptor> DisplayGeometryMapper::display(
    Point containingBottomLeftPoint, std::span<const DisplayDescriptor> displays,
    std::optional<std::uint32_t> preferring) {
    std::vector<const DisplayDescriptor*> candidates;
    for (const DisplayDescriptor& candidate : displays) {
        if (candidate.frame.contains(containingBottomLeftPoint)) {
            candidates.push_back(&candidate);
        }
    }
    // The preference only chooses among displays that hold the point; a preferred display
    // elsewhere is ignored.
    if (preferring) {
        for (const DisplayDescriptor* candidate : candidates) {
            if (candidate->id == *preferring) {
                return *candidate;
            }
        }
    }
    const auto best = std::min_element(
        candidates.begin(), candidates.end(),
        [](const DisplayDescriptor* left, const DisplayDescriptor* right) {
            if (left->isMain != right->isMain) {
                return left->isMain;
            }
            return left->id < right->id;
        });
    // With no candidates min_element returns the end iterator, which must not be dereferenced.
    if (best == candidates.end()) {
        return std::nullopt;
    }
    return **best;
}

std::optional<Point> DisplayGeometryMapper::bottomLeftOriginPoint(
    Point fromTopLeftPoint, std::span<const DisplayDescriptor> displays) {
    const auto holder = std::find_if(displays.begin(), displays.end(),
                                     [&](const DisplayDescriptor& candidate) {
                                         return candidate.topLeftOriginBounds.contains(
                                             fromTopLeftPoint);
                                     });
    if (holder == displays.end()) {
        return std::nullopt;
    }
    const Rect& bounds = holder->topLeftOriginBounds;
    // Written as negated comparisons so that a NaN size is rejected as well as zero, before the
    // divisions below.
    if (!(bounds.width() > 0) || !(bounds.height() > 0)) {
        return std::nullopt;
    }
    const Rect& frame = holder->frame;
    // Scales the offset within the bounds to the frame and flips y. With bounds and frame both
    // 1000 by 500 at the origin, (250, 100) becomes x 250 and y 500 - 100 / 500 * 500 = 400.
    return Point{
        frame.minX() + (fromTopLeftPoint.x - bounds.minX()) / bounds.width() * frame.width(),
        frame.maxY() - (fromTopLeftPoint.y - bounds.minY()) / bounds.height() * frame.height()};
}

}  // namespace zentavo::core
