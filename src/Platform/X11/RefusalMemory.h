#pragma once

#include "Platform/X11/WindowIdentity.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace zentavo::platform {

// What refused each window of one display: the one record of it in the application, shared by
// every verdict cache of the display (a session's streams, previews and screenshots each compose
// with their own verdicts, and a filter change may start a new stream). The display's left-behind
// watch (X11LeftBehindWatch) owns the record, one per display, and is the only one that forgets
// from it, on the server's word alone; readers only add and read. A window ID names a window of
// that one server only, so the record holds no other display's: another display has its own. An entry lasts while its window lives: it goes
// only when the server says the window was destroyed or names nothing, never because one reader
// does not see it (minimized, unmapped, deeper in a window manager's frame, moved into another
// tree), and never to make room: the record grows with the refused windows the server holds. A
// reading that could not name the window's owner (process 0) matches the window under any
// process, and is matched by every later reading. Each recording is numbered (recordings()), so
// that a forgetter that learns of a destroy late can keep what was recorded for a window made
// afterwards under the same ID. It asks the server nothing and knows nothing of how the capture
// names windows: which names stand for no window of the server is the watch's to say.
// Thread-safe.
class RefusalMemory {
public:
    // Records what refused a window: a claim that named the window (or followed it) as `follows`,
    // one that only protected (an ancestor's) as `protects`.
    void remember(const IdentitySubject& subject, const std::vector<ApplicationClaim>& claims);
    // Adds to `claims` the applications that refused the window before, with the weight each was
    // recorded with: never one that names the window.
    void addTo(const IdentitySubject& subject, std::vector<ApplicationClaim>& claims) const;
    // Whether anything refused `window`, under any process.
    [[nodiscard]] bool refuses(xcb_window_t window) const;
    // The windows it remembers, so that a forgetter can ask the server which are gone.
    [[nodiscard]] std::vector<xcb_window_t> windows() const;

    // How many recordings there have been: each remember() of a refused window is one more.
    [[nodiscard]] std::uint64_t recordings() const;
    // The windows recorded after recording number `after`, newest last.
    [[nodiscard]] std::vector<xcb_window_t> recordedSince(std::uint64_t after) const;
    // How many windows have been forgotten so far, so that a reader whose verdicts rest on the
    // record can tell when to look again.
    [[nodiscard]] std::uint64_t forgettings() const;

private:
    // Forgetting is the watch's alone (its RefusalUpkeep): it hears every destroy it can and asks
    // the server about the rest.
    friend class X11LeftBehindWatch;

    // Forgets `window`, under every process.
    void forget(xcb_window_t window);
    // Forgets what was recorded for `window` up to recording number `upTo` (see recordings());
    // returns whether anything recorded later for it stays.
    bool forgetRecordedUpTo(xcb_window_t window, std::uint64_t upTo);

    using Key = IdentitySubject;
    struct Entry {
        std::vector<ApplicationClaim> claims;
        std::uint64_t recorded = 0;  // the number of its latest recording
    };
    void erase(std::map<Key, Entry>::iterator entry);

    mutable std::mutex mutex_;
    std::map<Key, Entry> refused_;
    std::map<std::uint64_t, Key> byRecording_;
    std::uint64_t recordings_ = 0;
    std::uint64_t forgettings_ = 0;
};

}  // namespace zentavo::platform
