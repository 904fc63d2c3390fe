#pragma once

#include "Platform/X11/Capture/X11WindowLayout.h"

#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <vector>

namespace zentavo::platform {

// Where other clients' windows drew inside a top-level window before they left it (unmapped out,
// reparented away, destroyed, or their program gone) and the top-level has not painted over since.
// A holder that never repaints (background None) keeps such a picture for as long as it lives,
// while a composer that starts afterwards reads a tree without the window that drew it. Watched
// from the application's start on a connection and a thread of its own, so that a recording,
// a preview or a screenshot started later still keeps that place out: every composer's layout
// takes what is known here when it first reads a top-level. Which application drew there is not
// kept, so such a place counts as unidentified. Thread-safe.
class X11LeftBehindWatch {
public:
    // Starts watching `displayName` (empty: $DISPLAY) for the rest of the process's life; once per
    // display. A server that cannot be reached is tried again every few seconds.
    static void start(const std::string& displayName = {});

    // Waits until the watch of `displayName` has taken in everything the server did before the
    // call (two looks that began after it have ended), or until `deadline`; false when it has not, or
    // no watch runs there.
    [[nodiscard]] static bool caughtUp(const std::string& displayName, std::chrono::steady_clock::time_point deadline);

    // The guests known to have left `topLevel` whose place it has not painted over since, as
    // guests that left (named with formerGuestBit), placed within `outer`, where the top-level
    // lies now. Nothing where no watch runs on `displayName`.
    [[nodiscard]] static std::vector<X11EmbeddedWindow> leftBehind(const std::string& displayName, xcb_window_t topLevel,
                                                                   const X11Rect& outer);
};

}  // namespace zentavo::platform
