#pragma once

#include "Platform/X11/Capture/X11WindowLayout.h"

#include <xcb/xcb.h>

#include <set>
#include <vector>

namespace zentavo::platform {

class X11DamageTracker;

// Which guests' last pictures the window holding them has painted over, where they no longer
// draw: a guest that left (named with formerGuestBit) and, where asked, one still inside that is
// unmapped or covered where it was. Only what the holder painted after the guest stopped drawing
// there counts (see X11DamageTracker::gatherRepaints). A holder with no guest in question stops
// gathering; one that holds a drawing guest goes on, since the layout may still list a guest that
// is leaving. The books of every composer and of the left-behind watch; not thread-safe.
class X11GuestRepaints {
public:
    // `hiddenGuests`: whether guests still inside, where they are hidden, are in question too (a
    // composer's frames), or only those that left (the watch's places).
    explicit X11GuestRepaints(bool hiddenGuests) : hiddenGuests_(hiddenGuests) {}

    // Looks at what each of `tops` painted since the last look. Guests that left and were painted
    // over are forgotten from `layout`, which lists them no more from its next refresh on.
    void note(X11DamageTracker& damage, X11WindowLayout& layout, const std::vector<X11TopLevelWindow>& tops);

    // Takes a notification the layout says is a change inside a top-level (asked before the
    // layout takes it in): what stops drawing there, or moves over a guest, may leave its last
    // picture until the holder paints over it, and puts what any of its guests left in question
    // again; what starts drawing there again makes its next departure gather afresh.
    void insideChanged(X11DamageTracker& damage, const X11WindowLayout& layout, const X11WindowLayout::InsideChange& change);

    // The guests whose last picture was painted over, as the last note() found them.
    [[nodiscard]] const std::set<xcb_window_t>& repainted() const { return repainted_; }

private:
    bool hiddenGuests_;
    std::set<xcb_window_t> repainted_;
};

}  // namespace zentavo::platform
