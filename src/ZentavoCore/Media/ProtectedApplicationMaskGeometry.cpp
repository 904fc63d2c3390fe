/*
 * Walks a display's windows from front to back, collecting the shrunken areas of opaque windows as
 * it goes and cutting them out of each protected window met later. Protected windows missing from
 * the order are then added uncut, and the collected rectangles are sorted and stripped of those
 * lying inside another. A protected window with an unusable frame yields no rectangle but raises
 * the flag for masking the full canvas. A separate path maps a single window frame to canvas
 * pixels, flipping the vertical axis and ignoring occlusion. Nothing is stored between calls.
 */
#include "ZentavoCore/Media/ProtectedApplicationMaskGeometry.h"

#include "ZentavoCore/Media/ScreenCaptureFrameGeometry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace zentavo::core {

namespace {

bool isUsable(const Rect& rect) { return ScreenCaptureFrameGeometry::isUsable(rect); }

Rect grown(const Rect& rect, double amount) {
    return {rect.minX() - amount, rect.minY() - amount, rect.width() + 2 * amount, rect.height() + 2 * amount};
}

bool fullyContains(const Rect& outer, const Rect& inner) {
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

// The parts of a piece outside an occluder, as up to four strips: left and right at full
// height, then above and below within the occluder's columns.
void subtract(const Rect& occluder, std::vector<Rect>& pieces) {
    std::vector<Rect> remaining;
    remaining.reserve(pieces.size() * 2);
    for (const auto& piece : pieces) {
        const Rect overlap = piece.intersection(occluder);
        if (!isUsable(overlap)) {
            // A piece the occluder does not touch survives whole; one it covers completely yields
            // no strips and disappears.
            remaining.push_back(piece);
            continue;
        }
        // The strips do not overlap one another. Piece (0, 0, 100, 100) with overlap (20, 30, 40,
        // 50) gives left (0, 0, 20, 100), right (60, 0, 40, 100), above (20, 0, 40, 30) and below
        // (20, 80, 40, 20): 8000 of 10000 square points, the overlap being the other 2000.
        const Rect strips[] = {
            {piece.minX(), piece.minY(), overlap.minX() - piece.minX(), piece.height()},
            {overlap.maxX(), piece.minY(), piece.maxX() - overlap.maxX(), piece.height()},
            {overlap.minX(), piece.minY(), overlap.width(), overlap.minY() - piece.minY()},
            {overlap.minX(), overlap.maxY(), overlap.width(), piece.maxY() - overlap.maxY()},
        };
        for (const auto& strip : strips) {
            // Strips are built from differences and may come out negative; those are empty.
            if (strip.size.width > 0 && strip.size.height > 0 && isUsable(strip)) {
                remaining.push_back(strip);
            }
        }
    }
    pieces = std::move(remaining);
}

}  // namespace

std::vector<Rect> ProtectedApplicationMaskGeometry::normalizedMaskRegions(std::vector<Rect> regions) {
    std::erase_if(regions, [](const Rect& rect) { return !isUsable(rect); });
    // Puts a container ahead of whatever it contains: its top and left edges are never greater,
    // and from a shared corner the taller, then the wider, comes first. The single pass below
    // depends on this order.
    std::stable_sort(regions.begin(), regions.end(), [](const Rect& a, const Rect& b) {
        if (a.minY() != b.minY()) {
            return a.minY() < b.minY();
        }
        if (a.minX() != b.minX()) {
            return a.minX() < b.minX();
        }
        if (a.height() != b.height()) {
            return a.height() > b.height();
        }
        return a.width() > b.width();
    });
    std::vector<Rect> kept;
    for (const auto& rect : regions) {
        // Equal rectangles contain each other, so of several duplicates the first is kept.
        if (std::none_of(kept.begin(), kept.end(), [&](const Rect& container) { return fullyContains(container, rect); })) {
            kept.push_back(rect);
        }
    }
    return kept;
}

ProtectedApplicationMaskGeometry::DisplayResolution ProtectedApplicationMaskGeometry::resolveDisplayMask(
    const std::vector<Window>& windows, const std::set<std::int32_t>& protectedProcessIdentifiers,
    const std::vector<std::uint32_t>& frontToBackWindowIDs, Rect displayBounds, double padding) const {
    // Without a usable display nothing can be placed, so the answer is no regions and a full mask.
    if (!isUsable(displayBounds)) {
        return {{}, true};
    }
    // The pointers refer into the caller's vector and last for this call only. If an ID occurs
    // twice among the on-screen windows, the first entry is used.
    std::unordered_map<std::uint32_t, const Window*> onScreen;
    for (const auto& window : windows) {
        if (window.isOnScreen) {
            onScreen.try_emplace(window.id, &window);
        }
    }
    // The name flag outranks the owner process, and a window with no known owner does not count as
    // protected.
    const auto isProtected = [&](const Window& window) {
        return !window.namesUnprotectedApplication && window.ownerProcessIdentifier &&
               protectedProcessIdentifiers.contains(*window.ownerProcessIdentifier);
    };
    const double grow = std::max(padding, 0.0);
    std::vector<Rect> regions;
    std::vector<Rect> occluders;
    bool requiresFull = false;

    // Records each ID in the order, even those with no on-screen window, because the later pass
    // treats an on-screen window absent from this set as unplaced. A repeated ID counts at its
    // frontmost position.
    std::unordered_set<std::uint32_t> ordered;
    for (const auto id : frontToBackWindowIDs) {
        if (!ordered.insert(id).second) {
            continue;
        }
        const auto found = onScreen.find(id);
        if (found == onScreen.end()) {
            continue;
        }
        const Window& window = *found->second;
        const bool protectedWindow = isProtected(window);
        if (!isUsable(window.frame)) {
            // A protected window that cannot be located could be anywhere, so the whole canvas
            // must be masked. The loop still goes on to collect the other regions.
            requiresFull = requiresFull || protectedWindow;
            continue;
        }
        // The unpadded frame decides whether the window lies on this display; padding is added
        // only afterwards.
        const Rect visible = window.frame.intersection(displayBounds);
        if (!isUsable(visible)) {
            continue;
        }
        if (protectedWindow) {
            const Rect padded = grown(window.frame, grow).intersection(displayBounds);
            if (isUsable(padded)) {
                // At this point the occluders are windows met earlier, hence in front, so the
                // order of the walk is what keeps a window further back from uncovering this one.
                // The cuts apply to the padding as well.
                std::vector<Rect> pieces{padded};
                for (const auto& occluder : occluders) {
                    subtract(occluder, pieces);
                }
                regions.insert(regions.end(), pieces.begin(), pieces.end());
            }
        } else if (window.layer == 0 && window.isConfidentlyOpaque) {
            // Shrinks the hiding area by the inset on every side: a visible part of 100 by 60
            // hides only 84 by 44, and one 16 points wide hides nothing. Protected windows behind
            // it therefore stay masked along its rim.
            const Rect occluder = grown(visible, -occluderInset);
            if (occluder.size.width > 0 && occluder.size.height > 0 && isUsable(occluder)) {
                occluders.push_back(occluder);
            }
        }
    }

    // Windows the front-to-back order does not know cannot be placed behind anything: masked whole.
    std::map<std::uint32_t, const Window*> unordered;
    for (const auto& [id, window] : onScreen) {
        if (!ordered.contains(id)) {
            unordered.emplace(id, window);
        }
    }
    for (const auto& [id, window] : unordered) {
        // An unplaced window that is not protected is ignored here and was never an occluder
        // either, since its depth is unknown.
        if (!isProtected(*window)) {
            continue;
        }
        if (!isUsable(window->frame)) {
            requiresFull = true;
            continue;
        }
        const Rect padded = grown(window->frame, grow).intersection(displayBounds);
        if (isUsable(padded)) {
            regions.push_back(padded);
        }
    }
    return {normalizedMaskRegions(std::move(regions)), requiresFull};
}

// Fits the display into the canvas at its own aspect ratio, then maps the window in proportion. A
// 1000 by 500 display at the origin on a 2000 by 2000 canvas scales by 2 and fills (0, 500, 2000,
// 1000); window (100, 50, 200, 100) without padding becomes (200, 1200, 400, 200).
std::optional<Rect> ProtectedApplicationMaskGeometry::canvasRegion(Rect windowFrame, Rect displayBounds, Size canvasSize,
                                                                   double padding) const {
    const Rect& d = displayBounds;
    if (!isUsable(windowFrame) || !isUsable(d) || !std::isfinite(canvasSize.width) || !std::isfinite(canvasSize.height) ||
        canvasSize.width <= 0 || canvasSize.height <= 0) {
        return std::nullopt;
    }
    const Rect g = grown(windowFrame, std::max(padding, 0.0)).intersection(d);
    if (!isUsable(g)) {
        return std::nullopt;
    }
    const double s = std::min(canvasSize.width / d.width(), canvasSize.height / d.height());
    const Rect fitted((canvasSize.width - d.width() * s) / 2, (canvasSize.height - d.height() * s) / 2, d.width() * s,
                      d.height() * s);
    // Positions are taken relative to the display's own origin, so a display that does not start
    // at zero maps correctly.
    const double nx0 = (g.minX() - d.minX()) / d.width();
    const double nx1 = (g.maxX() - d.minX()) / d.width();
    const double ny0 = (g.minY() - d.minY()) / d.height();
    const double ny1 = (g.maxY() - d.minY()) / d.height();
    // The window's lower edge, ny1, becomes the rectangle's origin because canvas y grows upwards
    // while display y grows downwards.
    const Rect result = Rect(fitted.minX() + nx0 * fitted.width(), fitted.maxY() - ny1 * fitted.height(),
                             (nx1 - nx0) * fitted.width(), (ny1 - ny0) * fitted.height())
                            .intersection(Rect(0, 0, canvasSize.width, canvasSize.height));
    if (!isUsable(result)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace zentavo::core
