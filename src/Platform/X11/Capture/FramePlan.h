#pragma once

#include "Platform/X11/Capture/X11CaptureScope.h"
#include "Platform/X11/Capture/X11WindowLayout.h"
#include "Platform/X11/X11Monitor.h"

#include <xcb/xcb.h>

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zentavo::platform {

// Whose content a top-level window shows, for deciding whether a frame may show it: its process
// where the server names one, otherwise the window itself (a client the X-Resource extension
// cannot place, such as one connected from another machine), so that each such window is
// decided on its own.
struct WindowOwner {
    std::int32_t processId = 0;    // 0 when unknown
    xcb_window_t window = XCB_NONE;  // set only when the process is unknown

    auto operator<=>(const WindowOwner&) const = default;
};

// A display scope names only the processes it leaves out, so any other application would be
// drawn the moment it maps a window, protected or not: one launched after the scope was made
// has never been looked at. Every owner a frame would draw must therefore have been named and
// let in first. The decisions, keyed by owner; an owner missing from the map is unidentified.
using OwnerAdmissions = std::map<WindowOwner, bool>;

// Which windows can be drawn onto a canvas of the root's depth.
struct CanvasFormats {
    std::uint8_t rootDepth = 24;
    // Visuals of other depths that RENDER converts.
    std::set<xcb_visualid_t> convertibleVisuals;
};

enum class KeptOutReason {
    notViewable,   // unmapped, or mapped inside an unmapped parent
    outOfScope,    // the scope leaves it out: an excluded process, a window the scope does not list
    unidentified,  // nobody has said yet whether its application may be shown
    refused,       // its application was named and may not be shown (a protected one)
    undrawable,    // a depth the canvas cannot take
};

struct KeptOutWindow {
    xcb_window_t window = XCB_NONE;
    KeptOutReason reason = KeptOutReason::notViewable;

    bool operator==(const KeptOutWindow&) const = default;
};

// The visible part of one drawn window, in root coordinates.
struct PlannedCopy {
    const X11TopLevelWindow* window = nullptr;
    std::vector<X11Rect> rects;
};

// What one frame of a display scope shows: the one place where the rule of what a frame may
// show is decided. Computed from the window list alone, without the server; the composer only
// carries it out. A window is drawn only when the scope permits it, its owner (and every guest
// drawing inside it) has been admitted where the scope requires admission, it is viewable, and
// the canvas can take its depth. Anything else is kept out, and the reason is recorded.
struct FramePlan {
    // What the frame draws from, bottom to top.
    std::vector<const X11TopLevelWindow*> drawn;
    // The visible part of each drawn window within the source, front to back; windows that
    // nothing of shows are left out.
    std::vector<PlannedCopy> copies;
    // What no drawn window covers: the wallpaper or black.
    std::vector<X11Rect> background;
    std::vector<KeptOutWindow> keptOut;
    // Owners kept out only because nobody has decided on them yet, each with the client windows
    // it was seen with (none for a guest that only draws inside another window), in stacking
    // order, bottom first. Naming them and planning again decides them.
    std::map<WindowOwner, std::vector<std::uint32_t>> unidentified;

    // The processes whose pixels the frame holds, with the client windows they were drawn from
    // (none for a guest).
    [[nodiscard]] std::map<std::int32_t, std::vector<std::uint32_t>> shownProcesses() const;

    // Keeps only what lies in `dirty` of each copy and of the background, for a canvas that still
    // holds the rest.
    void restrictTo(const std::vector<X11Rect>& dirty);
};

// Whether the scope lets in windows whose owners it does not name, and so needs every owner
// admitted first.
[[nodiscard]] bool requiresAdmission(const X11CaptureScope& scope);

// The owner a window is decided by.
[[nodiscard]] WindowOwner ownerOf(const X11TopLevelWindow& window);

// `admissions` is consulted only for scopes that require admission, and only when `screens` is
// set: a stream that protects nothing lets every owner in without naming it.
[[nodiscard]] FramePlan planFrame(const std::vector<X11TopLevelWindow>& windows, const X11CaptureScope& scope, const X11Rect& source,
                                  const CanvasFormats& formats, const OwnerAdmissions& admissions, bool screens);

// Rectangle arithmetic the plan and the composer share.
[[nodiscard]] std::optional<X11Rect> intersectRects(const X11Rect& a, const X11Rect& b);
// `r` less `cut`, appended to `out` as up to four rectangles.
void subtractRect(const X11Rect& r, const X11Rect& cut, std::vector<X11Rect>& out);

}  // namespace zentavo::platform
