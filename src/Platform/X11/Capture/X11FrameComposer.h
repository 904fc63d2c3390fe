#pragma once

#include "Platform/X11/Capture/FramePlan.h"
#include "Platform/X11/WindowIdentity.h"
#include "Platform/X11/Capture/X11CaptureScope.h"
#include "Platform/X11/X11Monitor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zentavo::platform {

class X11Connection;
class X11LeftBehindWatch;

enum class X11FrameStatus {
    complete,            // the frame holds the scope's content
    blank,               // nothing to show right now (the window is minimized or unmapped)
    displayUnavailable,  // the scope's display is gone
    windowUnavailable,   // the scope's window is gone
    serverUnavailable,   // the connection to the X server broke
};

// Names the windows a frame of a scope that lets in windows it does not name would show, and
// says whether each application may be shown (see WindowIdentity). The composer keeps the
// verdicts and asks again when one may no longer hold; what refused a window is kept in the
// application's RefusalMemory (its left-behind watch's), for the composers of later streams too.
// Called on the capture thread.
class X11WindowScreen {
public:
    virtual ~X11WindowScreen() = default;
    // What the evidence about each window points at, and what else its verdict hangs on (the
    // windows on its transient chain, the processes whose names it drew on). A window missing from
    // the answer could not be asked about (the server was out of reach): it stays out and is
    // asked again soon.
    [[nodiscard]] virtual std::map<xcb_window_t, WindowClaims> claims(const std::vector<IdentitySubject>& subjects) = 0;
    // Whether a frame may show the application `claim` names, in a window of `processId` (0 when
    // the server does not know the window's process).
    [[nodiscard]] virtual bool admits(const ApplicationClaim& claim, std::int32_t processId) = 0;
    // A window is kept out because nothing names its application.
    virtual void keptUnidentified(const IdentitySubject& /*subject*/) {}

protected:
    X11WindowScreen() = default;
    X11WindowScreen(const X11WindowScreen&) = default;
    X11WindowScreen& operator=(const X11WindowScreen&) = default;
};

// One composed picture: 32-bit pixels, blue in the lowest byte, alpha undefined. The pixels
// belong to the composer and stay valid until its next compose().
struct X11ComposedFrame {
    X11FrameStatus status = X11FrameStatus::blank;
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    int width = 0;
    int height = 0;
    X11Rect sourceRect;  // what the picture shows, in root coordinates
    // Nothing on the display changed since the previous frame of the same scope: the pixels
    // are that frame's, untouched, and a consumer may reuse what it made of them.
    bool repeated = false;
    // Changes of the shown windows since the previous frame beyond the one each frame can show:
    // repaints that no frame holds.
    std::int64_t missedUpdates = 0;
};

// Composes frames from the windows a scope permits. Every top-level window is redirected
// (automatic composition, so the screen itself looks the same), which gives each window a
// complete picture of its own even where others cover it. A frame is assembled inside the X
// server by copying the visible parts of the permitted windows, in stacking order, onto a
// private pixmap over the desktop background; only that pixmap is read. Where the server shares
// memory with us (MIT-SHM) the pixmap lives in our memory, so reading it costs no copy. A window
// the scope leaves out is never copied. The windows and their owners are kept from the
// server's notifications (X11WindowLayout), so a frame reads again only what changed. Where a
// notification that came in while a frame was assembled says that a copied window may have
// taken in another application's content (a client reparented into a frame), the frame is
// assembled again before it is handed out, and what keeps changing is blacked out. Between
// frames of one scope and an unchanged layout, only the windows that Damage reports as changed
// (and the cursor's last place) are copied again, and a frame without any change is reported
// repeated.
// Windows whose depth differs from the root's (32-bit ARGB windows) are converted through
// RENDER, or left out where the server has no RENDER. Not thread-safe: one capture thread
// drives one composer.
class X11FrameComposer {
public:
    // Throws X11Error when the server lacks Composite 0.2 or XFixes, or does not store pixels
    // in 32 bits. `leftBehind`, the application's watch of the same display, tells where guests
    // that left a window before this composer first read it may still show: the first frame
    // waits until the watch has caught up with that read, and is blank (composed again at the
    // next call) when the watch cannot within a few seconds. The watch's RefusalMemory is where
    // this composer keeps what refused each window, and the watch alone forgets from it. Without
    // the watch of this display (none given, or one of another display), the composer starts one
    // of its own.
    X11FrameComposer(std::shared_ptr<X11Connection> connection, std::shared_ptr<const X11LeftBehindWatch> leftBehind);
    ~X11FrameComposer();
    X11FrameComposer(const X11FrameComposer&) = delete;
    X11FrameComposer& operator=(const X11FrameComposer&) = delete;

    // `screen` names the windows the scope lets in unnamed; without one, every window is let in.
    [[nodiscard]] X11ComposedFrame compose(const X11CaptureScope& scope, bool showsCursor, X11WindowScreen* screen = nullptr);

    // Takes in the server's notifications as they arrive until `deadline`, or until
    // `interruptDescriptor` (when not -1) turns readable or the connection breaks, or, with
    // `untilChange`, until changePending(). What arrives is looked at as it comes, so each
    // report of a shown window is timed as it arrives.
    void watchUntil(std::chrono::steady_clock::time_point deadline, int interruptDescriptor, bool untilChange = false);
    // Whether a window the last frame showed (any window, before the first frame and for a
    // window scope) reported a change since that frame that the frame does not already hold, as
    // far as the notifications taken in so far tell.
    [[nodiscard]] bool changePending() const;
    // When the reports of the windows the last frame showed (of every window before the first
    // frame) arrived since the last call, oldest first.
    [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> takeReportTimes();
    // How many notifications of the server (events and errors) have been taken in so far. Safe
    // to read from any thread, so that another client can tell how far behind it the capture is.
    [[nodiscard]] std::uint64_t notificationsTakenIn() const;

    // The monitors as last read (refreshed at most twice a second while composing).
    [[nodiscard]] const std::vector<X11Monitor>& monitors();
    [[nodiscard]] bool usesSharedMemory() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentavo::platform
