#pragma once

#include "Platform/X11/Capture/X11WindowLayout.h"

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::platform {

class RefusalMemory;

// Where other clients' windows drew inside a top-level window before they left it (unmapped out,
// reparented away, destroyed, or their program gone) and the top-level has not painted over since.
// A holder that never repaints (background None) keeps such a picture for as long as it lives,
// while a composer that starts afterwards reads a tree without the window that drew it. Watched
// from the application's start on a connection and a thread of its own (`zentavo-guests`), so
// that a recording, a preview or a screenshot started later still keeps that place out: every
// composer given the watch takes what is known here before its first frame (see caughtUp) and
// when it first reads a top-level. Which application drew there is not kept, so such a place
// counts as unidentified. A connection lost is made again, and the places known before are where
// the new one starts from.
// It also owns the application's RefusalMemory of its display and is the only one that forgets
// from it (RefusalUpkeep), whether or not anything composes. It hears of the windows destroyed
// where it listens: the root's children, and the windows inside a top-level whose tree it read
// while the top-level was shown, to the layout's bounds (32 deep, 4,096 windows a tree); nothing
// while it connects again. A destroy it hears of late is matched against the recordings made
// before the server carried it out, so a refusal recorded meanwhile for a new window under the
// same ID stays. Every 5 seconds, and at once after each connect, it asks the server about every
// remembered name it cannot vouch for (one it may not hear go, or any at all after a connect),
// with a question a pixmap answers as a window does, so a refused wallpaper keeps its refusal
// while it exists. A refusal nothing tells the end of stays: the safe side. The application owns
// one and hands it to whatever composes; it is stopped and its thread joined when the last owner
// lets go, or at stop(). Thread-safe.
class X11LeftBehindWatch {
public:
    // Starts watching `displayName` (empty: $DISPLAY). A server that cannot be reached is tried
    // again every few seconds.
    explicit X11LeftBehindWatch(const std::string& displayName = {});
    ~X11LeftBehindWatch();
    X11LeftBehindWatch(const X11LeftBehindWatch&) = delete;
    X11LeftBehindWatch& operator=(const X11LeftBehindWatch&) = delete;

    // Ends the watch and waits for its thread; what is known stays readable. Later calls do nothing.
    void stop();

    // The display watched, as X11Connection::resolvedDisplayName names it.
    [[nodiscard]] const std::string& displayName() const;

    // What refused each window of the display: readers add to it and read it, the watch forgets.
    [[nodiscard]] std::shared_ptr<RefusalMemory> refusals() const;

    // Waits until the watch has taken in every notification the server sent it before the call,
    // or until `deadline`; false when it has not, or the watch has stopped.
    [[nodiscard]] bool caughtUp(std::chrono::steady_clock::time_point deadline) const;

    // The guests known to have left `topLevel` whose place it has not painted over since, as
    // guests that left (named with formerGuestBit), placed within `outer`, where the top-level
    // lies now.
    [[nodiscard]] std::vector<X11EmbeddedWindow> leftBehind(xcb_window_t topLevel, const X11Rect& outer) const;

    struct State;
    // How the watch forgets refusals (X11RefusalUpkeep.h).
    class RefusalUpkeep;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace zentavo::platform
