#pragma once

#include "Platform/X11/WindowIdentity.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::platform {

// What refused each window: the one record of it in the application, by display and window,
// shared by every verdict cache (a session's streams, previews and screenshots each compose with
// their own verdicts, and a filter change may start a new stream). The application's left-behind
// watch of a display owns the record and is the one that forgets: it sees every window destroyed
// from the application's start, whether or not anything composes. Readers only add and read.
// An entry lasts while its window lives: it goes only when the server says the window was
// destroyed or does not exist, never because one reader does not see it (minimized, unmapped,
// deeper in a window manager's frame, moved into another tree), and never to make room: the record
// grows with the refused windows the server holds. A reading that could not name the window's
// owner (process 0) matches the window under any process, and is matched by every later reading.
// Each recording is numbered (recordings()), so that a forgetter that learns of a destroy late can
// keep what was recorded for a window made afterwards under the same ID. Thread-safe.
class RefusalMemory {
public:
    // How often whoever forgets asks the server which remembered windows still exist: a destroy
    // it did not see (its connection was down, or it learnt of it too late to tell) leaves an
    // entry for a window that is gone.
    static constexpr std::chrono::seconds serverCheckInterval{5};

    // Records what refused a window: a claim that named the window (or followed it) as `follows`,
    // one that only protected (an ancestor's) as `protects`.
    void remember(const std::string& display, const IdentitySubject& subject, const std::vector<ApplicationClaim>& claims);
    // Adds to `claims` the applications that refused the window before, with the weight each was
    // recorded with: never one that names the window.
    void addTo(const std::string& display, const IdentitySubject& subject, std::vector<ApplicationClaim>& claims) const;
    // Whether anything refused `window` of `display`, under any process.
    [[nodiscard]] bool refuses(const std::string& display, xcb_window_t window) const;
    // Forgets `window` of `display`, under every process: the server destroyed it, or a name that
    // stands for no window of the server (a former guest, a wallpaper pixmap) is dropped.
    void forget(const std::string& display, xcb_window_t window);
    // Forgets what was recorded for `window` up to recording number `upTo` (see recordings());
    // returns whether anything recorded later for it stays.
    bool forgetRecordedUpTo(const std::string& display, xcb_window_t window, std::uint64_t upTo);
    // Asks the server of `display` (on `connection`) about `windows` and forgets, as recorded before
    // the question, those it says name no window, and the last pictures of windows that left
    // (named with formerGuestBit: no window of the server's); returns those forgotten. Waits for
    // the answers.
    std::vector<xcb_window_t> forgetGone(const std::string& display, xcb_connection_t* connection, const std::vector<xcb_window_t>& windows);
    // The windows of `display` it remembers, so that a forgetter can ask the server which are gone.
    [[nodiscard]] std::vector<xcb_window_t> windows(const std::string& display) const;

    // How many recordings there have been: each remember() of a refused window is one more.
    [[nodiscard]] std::uint64_t recordings() const;
    // The windows of `display` recorded after recording number `after`, newest last.
    [[nodiscard]] std::vector<xcb_window_t> recordedSince(const std::string& display, std::uint64_t after) const;
    // How many windows have been forgotten so far, so that a reader whose verdicts rest on the
    // record can tell when to look again.
    [[nodiscard]] std::uint64_t forgettings() const;

private:
    using Key = std::pair<std::string, IdentitySubject>;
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
