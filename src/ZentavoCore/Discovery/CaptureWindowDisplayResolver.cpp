/*
 * Works on plain geometry and numbers, with no state kept between calls. Overlap areas go into a
 * list parallel to the displays, and each later stage runs only when the one before it gave no
 * answer. As long as the display list is not empty, the result is the number of a listed display.
 */
#include "ZentavoCore/Discovery/CaptureWindowDisplayResolver.h"

#include <algorithm>
#include <cmath>

namespace zentavo::core {

namespace {

double overlapArea(const Rect& window, const Rect& display) {
    const Rect shared = window.intersection(display);
    // Non-finite values are dropped here because a NaN area would break the comparisons that pick
    // the largest one.
    if (shared.isNull() || !std::isfinite(shared.origin.x) || !std::isfinite(shared.origin.y) ||
        !std::isfinite(shared.size.width) || !std::isfinite(shared.size.height)) {
        return 0;
    }
    const double width = shared.width();
    const double height = shared.height();
    // Displays that merely touch the window's edge share zero area and so do not count as
    // overlapping.
    return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

std::optional<std::uint32_t> CaptureWindowDisplayResolver::activeDisplayID(std::optional<Rect> frontmostWindowFrame,
                                                                           const std::vector<DisplayFrame>& displayFrames,
                                                                           std::optional<std::uint32_t> pointerDisplayID,
                                                                           std::optional<std::uint32_t> mainDisplayID) const {
    if (displayFrames.empty()) return std::nullopt;
    const auto listed = [&](std::uint32_t id) {
        return std::any_of(displayFrames.begin(), displayFrames.end(), [id](const DisplayFrame& d) { return d.first == id; });
    };

    if (frontmostWindowFrame && !frontmostWindowFrame->isNull() && !frontmostWindowFrame->isEmpty()) {
        const Rect& window = *frontmostWindowFrame;
        const Point centre{window.midX(), window.midY()};
        std::vector<double> areas;
        areas.reserve(displayFrames.size());
        for (const auto& [id, frame] : displayFrames) areas.push_back(overlapArea(window, frame));
        const double largest = *std::max_element(areas.begin(), areas.end());
        // A 1000 by 500 window with 600 columns on one display and 400 on the next gives 300000
        // and 200000, so the first wins outright.
        if (largest > 0) {
            std::vector<const DisplayFrame*> tied;
            for (std::size_t i = 0; i < displayFrames.size(); ++i) {
                // Exact equality is enough: largest is a copy of one of these values, so tied
                // always gets at least one entry.
                if (areas[i] == largest) tied.push_back(&displayFrames[i]);
            }
            if (tied.size() == 1) return tied.front()->first;
            std::optional<std::uint32_t> best;
            for (const auto* display : tied) {
                // Two mirrored displays, 5 and 3, with the same frame both hold the centre, and 3
                // wins whatever their order in the list.
                if (display->second.contains(centre) && (!best || display->first < *best)) best = display->first;
            }
            if (best) return best;
            for (const auto* display : tied) {
                if (!best || display->first < *best) best = display->first;
            }
            return best;
        }
        for (const auto& [id, frame] : displayFrames) {
            if (frame.contains(centre)) return id;
        }
    }

    // A number that is no longer in the list is passed over, so a display that has gone is not
    // returned.
    if (pointerDisplayID && listed(*pointerDisplayID)) return pointerDisplayID;
    if (mainDisplayID && listed(*mainDisplayID)) return mainDisplayID;
    std::uint32_t smallest = displayFrames.front().first;
    for (const auto& display : displayFrames) smallest = std::min(smallest, display.first);
    return smallest;
}

}  // namespace zentavo::core
