#pragma once

#include "Platform/X11/WindowIdentity.h"
#include "Platform/X11/Capture/X11CaptureScope.h"
#include "Platform/X11/Capture/X11WindowLayout.h"
#include "Platform/X11/X11Monitor.h"

#include <xcb/xcb.h>

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentavo::platform {

// The verdicts a plan is made with, by the window they were decided for (a top-level's client, or
// a window embedded in it); a window missing here has not been decided yet.
using WindowVerdicts = std::map<xcb_window_t, X11WindowVerdict>;

// Which windows can be drawn onto a canvas of the root's depth.
struct CanvasFormats {
    std::uint8_t rootDepth = 24;
    // Visuals of other depths that RENDER converts.
    std::set<xcb_visualid_t> convertibleVisuals;
};

enum class KeptOutReason {
    notViewable,   // unmapped, or mapped inside an unmapped parent
    outOfScope,    // the scope leaves it out: a process it excludes whole, a window it does not list
    unidentified,  // nobody has said yet whether its application may be shown
    refused,       // its application was named and may not be shown (a protected one)
    undrawable,    // a depth the canvas cannot take
};

struct KeptOutWindow {
    xcb_window_t window = XCB_NONE;
    KeptOutReason reason = KeptOutReason::notViewable;

    bool operator==(const KeptOutWindow&) const = default;
};

// What a frame may show besides the windows, and what left them: evidence beyond the window list.
struct FrameSurroundings {
    // The root's pixmap, and the process of the client that made it where the server names one.
    std::optional<xcb_pixmap_t> wallpaper;
    std::optional<std::int32_t> wallpaperProcess;
    // Guests whose last picture is gone from where they no longer draw: one that left (named with
    // formerGuestBit), is unmapped or is covered, whose holder has repainted that place since.
    std::set<xcb_window_t> repaintedGuests;
};

// The visible part of one drawn window, in root coordinates.
struct PlannedCopy {
    const X11TopLevelWindow* window = nullptr;
    std::vector<X11Rect> rects;
};

// What one frame of a display scope shows: the one place where the rule of what a frame may
// show is decided. Computed from the window list alone, without the server; the composer only
// carries it out. A window is drawn only when the scope permits its own client, that client has
// been admitted where the scope requires admission, it is viewable, and the canvas can take its
// depth. Anything else is kept out, and the reason is recorded. Where windows are admitted, the
// verdict on each is the only authority: the scope's list of protected applications' processes
// takes none out that its verdict lets in (one process may show an ordinary application beside a
// protected one), and only the processes it excludes whole (the recorder's own) are left out
// unjudged. A guest (another client's window inside it) never decides for the window holding it:
// one the scope's processes leave out, or that is not admitted, costs its own rectangle alone.
struct FramePlan {
    // What the frame draws from, bottom to top.
    std::vector<const X11TopLevelWindow*> drawn;
    // The visible part of each drawn window within the source, front to back; windows that
    // nothing of shows are left out.
    std::vector<PlannedCopy> copies;
    // What no drawn window covers: the wallpaper or black.
    std::vector<X11Rect> background;
    // The pixmap the background is drawn from; none leaves it black.
    std::optional<xcb_pixmap_t> wallpaper;
    // The visible parts of drawn windows that show another application's picture the frame may
    // not hold: a refused or undecided guest's area, or where one that left was last, until its
    // window repaints there. No copy covers them; they are filled black after the copies.
    // Kept whole by restrictTo(): filling them again costs next to nothing.
    std::vector<X11Rect> masked;
    std::vector<KeptOutWindow> keptOut;
    // Every window whose application the scope needs decided before the frame may draw it: the
    // client of each viewable top-level the scope permits and the windows embedded in it, in
    // stacking order, bottom first, after the wallpaper pixmap. Where windows are named as chosen
    // applications, those of the viewable top-levels it leaves out too, so that what each was
    // named as is remembered should it take a chosen one's name. Those without a verdict are kept
    // out as unidentified: a client or a tree not read in full with its whole window, a guest
    // with its area alone.
    std::vector<IdentitySubject> subjects;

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

// The windows whose applications a top-level window shows: its client, then what is embedded in it.
[[nodiscard]] std::vector<IdentitySubject> identitySubjects(const X11TopLevelWindow& window);

// Whether the scope draws only windows named as its chosen applications, and so needs every
// window it would draw, and every window embedded in one, named first. A window scope draws the
// chosen window's own pixels and what other clients draw inside it only where it is named as the
// same application.
[[nodiscard]] bool requiresMembership(const X11CaptureScope& scope);
// The applications a scope that requires membership lets in.
[[nodiscard]] std::vector<std::string> chosenApplications(const X11CaptureScope& scope);

// What a frame of a window scope shows of the chosen window.
struct ChosenWindowPlan {
    // Its own client, judged for protection, then the windows of other clients inside it, judged
    // for membership.
    std::vector<IdentitySubject> subjects;
    // Their areas where they are not named as the chosen window's application (or not yet), in
    // root coordinates within the window: filled black after the copy.
    std::vector<X11Rect> masked;
    // False when the tree beneath could not be read in full: it may hide another client's window,
    // so nothing of the window is shown.
    bool complete = true;
    // The chosen window is a protected application's (a web application in a browser's window
    // its own names do not tell): nothing of it is shown.
    bool refused = false;
};
[[nodiscard]] ChosenWindowPlan planChosenWindow(const X11TopLevelWindow& top, const WindowVerdicts& verdicts,
                                                const FrameSurroundings& surroundings);

// `verdicts` is consulted for scopes that require admission when `screens` is set (a stream that
// protects nothing lets every window in without naming it), and always for scopes that require
// membership: there they say whether each window is one of the chosen applications'.
[[nodiscard]] FramePlan planFrame(const std::vector<X11TopLevelWindow>& windows, const X11CaptureScope& scope, const X11Rect& source,
                                  const CanvasFormats& formats, const WindowVerdicts& verdicts, bool screens,
                                  const FrameSurroundings& surroundings = {});

// `r` less `cut`, appended to `out` as up to four rectangles.
void subtractRect(const X11Rect& r, const X11Rect& cut, std::vector<X11Rect>& out);
// `rects` less every one of `cuts`.
[[nodiscard]] std::vector<X11Rect> subtractRects(std::vector<X11Rect> rects, const std::vector<X11Rect>& cuts);

}  // namespace zentavo::platform
