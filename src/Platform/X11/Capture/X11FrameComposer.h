#pragma once

#include "Platform/X11/Capture/FramePlan.h"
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

enum class X11FrameStatus {
    complete,            // the frame holds the scope's content
    blank,               // nothing to show right now (the window is minimized or unmapped)
    displayUnavailable,  // the scope's display is gone
    windowUnavailable,   // the scope's window is gone
    serverUnavailable,   // the connection to the X server broke
};

enum class X11OwnerVerdict {
    admitted,
    refused,       // named, and may not be shown
    unidentified,  // nothing names it yet: kept out, and asked about again before long
};

// Decides, before a frame of a scope that lets in windows it does not name may show an owner's
// windows, whether it may (see FramePlan). Called on the capture thread. A verdict holds until
// the owner shows a window it was not decided with, a window of its changes what names it (its
// class or desktop-entry hint), the scope changes, or, for an owner nothing named, a moment
// passes: an application may name itself only after its first window is on screen.
class X11OwnerScreen {
public:
    virtual ~X11OwnerScreen() = default;
    // `windows`: the client windows the owner was seen with, bottom first (none for a process
    // that only draws inside another application's window).
    [[nodiscard]] virtual X11OwnerVerdict admits(const WindowOwner& owner, const std::vector<std::uint32_t>& windows) = 0;
    // Every owner a frame has to decide, as admits() decides each; a screen may share one look
    // at the display among them.
    [[nodiscard]] virtual std::map<WindowOwner, X11OwnerVerdict> admitsAll(
        const std::map<WindowOwner, std::vector<std::uint32_t>>& owners) {
        std::map<WindowOwner, X11OwnerVerdict> verdicts;
        for (const auto& [owner, windows] : owners) verdicts.emplace(owner, admits(owner, windows));
        return verdicts;
    }

protected:
    X11OwnerScreen() = default;
    X11OwnerScreen(const X11OwnerScreen&) = default;
    X11OwnerScreen& operator=(const X11OwnerScreen&) = default;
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
    // in 32 bits.
    explicit X11FrameComposer(std::shared_ptr<X11Connection> connection);
    ~X11FrameComposer();
    X11FrameComposer(const X11FrameComposer&) = delete;
    X11FrameComposer& operator=(const X11FrameComposer&) = delete;

    // `screen` decides on owners the scope lets in unnamed; without one, every owner is let in.
    [[nodiscard]] X11ComposedFrame compose(const X11CaptureScope& scope, bool showsCursor, X11OwnerScreen* screen = nullptr);

    // Takes in the server's notifications as they arrive until `deadline`, or until
    // `interruptDescriptor` (when not -1) turns readable or the connection breaks. What arrives
    // is looked at as it comes, so each report of a shown window is timed as it arrives.
    void watchUntil(std::chrono::steady_clock::time_point deadline, int interruptDescriptor);
    // When the reports of the windows the last frame showed (of every window before the first
    // frame) arrived since the last call, oldest first.
    [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> takeReportTimes();

    // The monitors as last read (refreshed at most twice a second while composing).
    [[nodiscard]] const std::vector<X11Monitor>& monitors();
    [[nodiscard]] bool usesSharedMemory() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentavo::platform
