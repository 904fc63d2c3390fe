/*
 * Compares what a holder painted with the last place of each guest in question and remembers the
 * guests found covered. insideChanged() works per notification, starting a gathering and taking
 * earlier answers back; note() then reads what was gathered and settles the guests. Both share
 * repainted_, so an answer outlasts the look that found it.
 */
#include "Platform/X11/Capture/X11GuestRepaints.h"

#include "Platform/X11/Capture/FramePlan.h"
#include "Platform/X11/Capture/X11DamageTracker.h"

#include <algorithm>

namespace zentavo::platform {

void X11GuestRepaints::note(X11DamageTracker& damage, X11WindowLayout& layout, const std::vector<X11TopLevelWindow>& tops) {
    std::set<xcb_window_t> stale;
    for (const auto& top : tops) {
        bool pending = false;
        for (const auto& guest : top.guests) {
            const bool former = isFormerGuest(guest.window);
            if (!former && (!hiddenGuests_ || guest.hidden.empty())) {
                pending = pending || hiddenGuests_;
                continue;
            }
            stale.insert(guest.window);
            // A guest already found painted over needs no more gathering, so a top-level whose
            // guests are all settled can stop.
            pending = pending || !repainted_.contains(guest.window);
        }
        if (!pending) {
            damage.stopGathering(top.id);
            continue;
        }
        // Found so (read first with a guest unmapped, or one that left before this reader began):
        // only what the window paints from now on counts.
        if (!damage.gathers(top.id)) damage.gatherRepaints(top.id, XCB_NONE);
        // Window coordinates start inside the border: with outer.x 100 and a border of 2, the
        // painted area is shifted by 102 to match the guests' areas.
        const auto painted = damage.repainted(top.id, top.outer.x + top.border, top.outer.y + top.border);
        if (!painted) continue;
        std::set<xcb_window_t> covered;
        for (const auto& guest : top.guests) {
            if (!stale.contains(guest.window) || repainted_.contains(guest.window)) continue;
            const std::vector<X11Rect> last = isFormerGuest(guest.window) ? std::vector<X11Rect>{guest.area} : guest.hidden;
            // Partial repaints do not count: a place 50 high with 30 rows painted leaves 20, so
            // the guest stays in question.
            if (subtractRects(last, *painted).empty()) covered.insert(guest.window);
        }
        repainted_.insert(covered.begin(), covered.end());
        // A plan made now still holds those that left; the layout's next refresh drops them.
        std::set<xcb_window_t> left;
        for (const auto window : covered) {
            if (isFormerGuest(window)) left.insert(window);
        }
        if (!left.empty()) layout.forgetFormerGuests(top.id, left);
    }
    // A guest that draws again or is no longer listed loses its answer, so hiding later needs a
    // fresh repaint.
    std::erase_if(repainted_, [&](xcb_window_t window) { return !stale.contains(window); });
}

void X11GuestRepaints::insideChanged(X11DamageTracker& damage, const X11WindowLayout& layout, const X11WindowLayout::InsideChange& change) {
    if (!change.departs) {
        damage.arrivedInside(change.topLevel, change.window);
        return;
    }
    if (!damage.gatherRepaints(change.topLevel, change.window)) return;
    for (const auto& top : layout.topLevels()) {
        if (top.id != change.topLevel) continue;
        for (const auto& guest : top.guests) repainted_.erase(guest.window);
    }
}

}  // namespace zentavo::platform
