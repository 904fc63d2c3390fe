#pragma once

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Monitor.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zentavo::platform {

// A damage object of a window that is gone went with it; destroying it again only fails, which
// the composer's event handling ignores.
using X11Damage = X11Resource<xcb_damage_damage_t, xcb_damage_destroy>;
using X11Region = X11Resource<xcb_xfixes_region_t, xcb_xfixes_destroy_region>;

// Tells the frame composer which top-level windows changed their content since the last frame:
// one Damage object per window (not the root's, since a window hidden behind an excluded one
// changes nothing on the screen yet shows in our frames). Without the extension every frame
// counts as changed. Reports are taken as events arrive and answered once per frame: a window's
// damage is cleared before the composer copies it, so drawing that lands after the clear raises
// a new report and is never lost. A report is answered as soon as it is taken, so the reports of
// one window between two frames tell how often it changed meanwhile. Not thread-safe; owned by
// the composer.
class X11DamageTracker {
public:
    // `firstEvent`: the extension's first event code, absent without the extension.
    X11DamageTracker(xcb_connection_t* connection, std::optional<std::uint8_t> firstEvent);
    // A tracker of Damage 1.1 on `connection`, where the server has it.
    [[nodiscard]] static std::unique_ptr<X11DamageTracker> onConnection(xcb_connection_t* connection);
    X11DamageTracker(const X11DamageTracker&) = delete;
    X11DamageTracker& operator=(const X11DamageTracker&) = delete;

    // Takes the event if it is a damage report; false for any other event. `window`, if given,
    // is set to the watched window the report is about (XCB_NONE when none is).
    bool takeEvent(const xcb_generic_event_t& event, xcb_window_t* window = nullptr);

    // The window's picture, all of it that a frame shows, was copied by requests sent after the
    // request numbered `sequence`. A report the server sent before it reached them tells of
    // drawing that the copy already holds: it is answered but not kept, until the next take().
    // Kept, it would make the next frame compose again what the last one showed, and count as a
    // repaint that no frame holds.
    void copied(xcb_window_t window, std::uint32_t sequence);

    // Gathers, from now on, where `window` is repainted: the composer asks when `departed` left
    // the inside of it, whose last picture stays until the window paints over it. What was
    // gathered before is dropped (it may be `departed`'s own drawing), unless `departed` is the
    // one that left last: a window that is unmapped and then destroyed has drawn nothing in
    // between. Requests sent later are answered by what the server did later. Returns whether
    // gathering started afresh (or at all: never without the extension or for a window not watched).
    bool gatherRepaints(xcb_window_t window, xcb_window_t departed);
    // `arrived` started drawing inside `window` again (mapped, or put back): its next departure
    // starts gathering afresh.
    void arrivedInside(xcb_window_t window, xcb_window_t arrived);
    // Stops gathering for windows no longer in question.
    void stopGathering(xcb_window_t window);
    [[nodiscard]] bool gathers(xcb_window_t window) const { return gathered_.contains(window); }
    // Where `window` was repainted since gathering began, in root coordinates given where its
    // origin (inside the border) lies; nothing when nothing was gathered since the last call.
    // One round trip.
    [[nodiscard]] std::optional<std::vector<X11Rect>> repainted(xcb_window_t window, std::int32_t originX, std::int32_t originY);

    // Whether a report not held by a copy came from `window` since the last take(); from any
    // window when none is given.
    [[nodiscard]] bool reported(std::optional<xcb_window_t> window = std::nullopt) const;

    struct Changes {
        bool anything = false;         // a window is new, or no Damage extension: compose afresh
        std::set<xcb_window_t> windows;  // windows whose content changed
        // How many times each of those reported a change: every report is answered at once, so
        // a window that changes again after its report reports again.
        std::map<xcb_window_t, std::int64_t> reports;
    };
    // Watches the windows listed now, stops watching those no longer listed, clears the damage
    // reported so far and says what changed since the last call.
    [[nodiscard]] Changes take(const std::vector<xcb_window_t>& windows);

private:
    xcb_connection_t* connection_;
    std::optional<std::uint8_t> firstEvent_;
    std::map<xcb_window_t, X11Damage> watched_;
    // The windows the last take() was given, while every one of them is still watched.
    std::vector<xcb_window_t> listed_;
    // The same, by damage object: a report names its damage, and thousands of windows may be watched.
    std::map<xcb_damage_damage_t, xcb_window_t> windowOf_;
    std::vector<xcb_damage_damage_t> reported_;
    // The request that made each damage object, until a later report of it arrives.
    std::map<xcb_damage_damage_t, std::uint32_t> createdAt_;
    // Since the last take(): the request after which each copied window's copy was sent.
    std::map<xcb_damage_damage_t, std::uint32_t> copiedAfter_;
    // The windows whose repaints are gathered, each into a region of the server's.
    struct Gathered {
        X11Region region;
        bool grown = false;  // since the last repainted()
        xcb_window_t departed = XCB_NONE;
    };
    std::map<xcb_window_t, Gathered> gathered_;
    // Receives each report's damage before it joins a gathered region.
    X11Region scratch_;
};

}  // namespace zentavo::platform
