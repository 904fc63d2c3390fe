#pragma once

#include "Platform/X11/X11Monitor.h"

#include <xcb/xcb.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace zentavo::platform {

class X11Connection;

// Rectangle arithmetic the layout, the plan and the composer share.
[[nodiscard]] std::optional<X11Rect> intersectRects(const X11Rect& a, const X11Rect& b);

// A window of another X client inside a top-level window, and the process the server says made it.
struct X11EmbeddedWindow {
    xcb_window_t window = XCB_NONE;
    std::optional<std::int32_t> processId;
    // Where its picture lies, border included, in root coordinates and within the window holding
    // it; the holder's whole rectangle where it could not be read. One that left keeps where it
    // was last, since its last picture may still show there.
    X11Rect area;
    // The parts of `area` where it does not draw now: all of it while it is unmapped (or inside
    // an unmapped window), else what other guests stacked above it under the same parent cover.
    // Its last picture may still show there until the holder paints over it.
    std::vector<X11Rect> hidden{};

    bool operator==(const X11EmbeddedWindow&) const = default;
};

// X resource IDs never have their top three bits set. A guest that left a window is named by its
// ID with the top bit set: a window made later under the same ID (X clients use IDs again) is
// another window, and must not be taken for the one whose picture may still show.
constexpr xcb_window_t formerGuestBit = 0x80000000U;
[[nodiscard]] constexpr bool isFormerGuest(xcb_window_t window) { return (window & formerGuestBit) != 0; }

// One child of the root as the frame composer needs it.
struct X11TopLevelWindow {
    xcb_window_t id = XCB_NONE;
    // The window carrying WM_STATE right inside it where it is a window manager's frame, else
    // itself: only a frame takes its client's verdict; any other top-level is judged as itself,
    // and a window another client put inside it is a guest, never its client.
    xcb_window_t client = XCB_NONE;
    X11Rect outer;                   // border included, as the window's pixmap is
    // The client's own rectangle in root coordinates, within `outer`; `outer` when the window is
    // its own client.
    X11Rect clientArea;
    std::uint16_t border = 0;
    std::uint8_t depth = 0;
    xcb_visualid_t visual = XCB_NONE;
    bool viewable = false;
    bool overrideRedirect = false;
    std::optional<std::int32_t> processId;  // the client's owner; read only while viewable
    // Windows at any depth inside that neither this window's X client nor its client's made (a
    // client a window manager has taken into its frame and not marked yet, or a window embedded
    // from another application), windows with names of their own (WM_CLASS, a desktop-entry hint,
    // WM_TRANSIENT_FOR), and windows refused before, wherever they sit and whoever made the tree
    // (one adopted into a new top-level of its own program): their content is part of this
    // window's picture, and each is judged as its own application's. Such a window, or the client, that was destroyed or taken out stays
    // here (named with formerGuestBit, with its last area) for as long as this window lives: its
    // last picture stays behind until this window paints over it (a window manager's frame
    // keeps a client that quit until the manager takes the frame down, which a loaded machine
    // delays).
    std::vector<X11EmbeddedWindow> guests;
    // Whether the whole tree beneath was read: one too deep or too large to read in time may hide
    // another application's window.
    bool treeComplete = true;

    bool operator==(const X11TopLevelWindow&) const = default;
};

// The root's children, bottom to top, and the wallpaper, kept current from the server's
// notifications instead of being read again for every frame. Input is always selected before
// the state it guards is read, so no change can fall between a read and its notification.
// Notifications only mark what they touch; refresh() reads again just that, in batches. A
// move or resize is taken straight from its notification; a restack makes the order be read
// again (one round trip). Not thread-safe: the composer that owns it drives it.
class X11WindowLayout {
public:
    // What another watcher, one that has looked for longer, knows was left inside `topLevel` by
    // guests that left it before this layout read it (named with formerGuestBit), placed within
    // `outer`, where the top-level lies now.
    using LeftBehindSource = std::function<std::vector<X11EmbeddedWindow>(xcb_window_t topLevel, const X11Rect& outer)>;

    // Whether a window was refused before (the application's RefusalMemory): wherever it sits,
    // whichever client made the tree it is in, it is listed as a guest of its top-level, so that
    // it costs its own rectangle (its descendants lie within it) whatever the window holding it is.
    using RefusedWindow = std::function<bool(xcb_window_t window)>;

    // Selects the root's notifications; the first refresh() reads everything. `leftBehind`, when
    // given, is asked about each top-level the first time it is read.
    explicit X11WindowLayout(X11Connection& connection, LeftBehindSource leftBehind = {}, RefusedWindow refused = {});
    X11WindowLayout(const X11WindowLayout&) = delete;
    X11WindowLayout& operator=(const X11WindowLayout&) = delete;

    // Takes an event (or an error) of the connection; false when it does not concern the layout.
    bool takeEvent(const xcb_generic_event_t& event);

    // Reads again what changed since the last refresh.
    void refresh();

    [[nodiscard]] const std::vector<X11TopLevelWindow>& topLevels() const { return tops_; }
    [[nodiscard]] std::optional<xcb_pixmap_t> wallpaper() const { return wallpaper_; }
    // The process of the X client that made the wallpaper pixmap, where the server can name it.
    [[nodiscard]] std::optional<std::int32_t> wallpaperProcess() const { return wallpaperProcess_; }

    // The top-level `window` is, or lies inside, if it is known.
    [[nodiscard]] std::optional<xcb_window_t> holderOf(xcb_window_t window) const;
    // A window that stopped drawing inside a top-level (unmapped, destroyed or taken out), or
    // started to (mapped, or put inside).
    struct InsideChange {
        xcb_window_t topLevel = XCB_NONE;
        xcb_window_t window = XCB_NONE;
        bool departs = false;
    };
    // Whether the notification tells of such a change. Asked before takeEvent() forgets the window.
    [[nodiscard]] std::optional<InsideChange> insideChange(const xcb_generic_event_t& event) const;

    // Whether, since the last refresh, something may have changed whose content a top-level
    // window's picture holds, or where: another client's window was put or mapped anywhere
    // inside it, a window inside one that holds another client's window moved, WM_STATE was set
    // on it or on a window inside, or a window of its id was created anew.
    [[nodiscard]] bool identityChanged(xcb_window_t topLevel) const { return identityChanged_.contains(topLevel); }

    // The top-level windows on which, or inside which, what names an application (WM_CLASS or a
    // desktop-entry hint) or the window a dialog belongs to (WM_TRANSIENT_FOR) was set, changed
    // or removed since the last call.
    [[nodiscard]] std::set<xcb_window_t> takeNamingChanges() { return std::exchange(namingChanged_, {}); }

    // Whether `window` is a top-level or lies inside one, mapped or not, or is a guest that left
    // one still living (whose picture that one may still hold).
    [[nodiscard]] bool knows(xcb_window_t window) const {
        return records_.contains(window) || childParents_.contains(window) || formerHolders_.contains(window);
    }
    // Whether this layout's connection is sure to be told when the server destroys `window`: a
    // top-level, or a window inside one that was shown and read whole (a tree never read while
    // shown, or read only to the depth and width bounds, may hold windows that go unheard).
    [[nodiscard]] bool hearsDestroyOf(xcb_window_t window) const;

    // Guests that left `topLevel` (named with formerGuestBit) whose last place it has painted
    // over: nothing of them shows any more, so they are kept no longer, and count no more
    // towards the guests that leave a window too many to keep. Seen from the next refresh on.
    void forgetFormerGuests(xcb_window_t topLevel, const std::set<xcb_window_t>& repainted);

    // Asks the source again about every top-level read so far: what it names that the layout
    // does not list yet is listed from the next refresh on. For a source that may be a moment
    // behind when a top-level is first read: a guest that left just before that read is known to
    // the source alone, and only once it has caught up.
    void recallLeftBehind();

    // Windows newly refused somewhere (in any reader's verdicts): a top-level that holds one it
    // does not list as a guest is read again at the next refresh.
    void reconsiderRefused(const std::vector<xcb_window_t>& windows);

    // How many top-level records refresh() has read, for the benchmark and the tests.
    [[nodiscard]] std::uint64_t recordsRead() const { return recordsRead_; }

private:
    void markDirty(xcb_window_t topLevel);
    void markIdentity(xcb_window_t topLevel);
    void forget(xcb_window_t topLevel);
    [[nodiscard]] std::optional<xcb_window_t> topLevelHolding(xcb_window_t child) const;
    // Whether `window`, inside a tree, is listed as a guest whoever made it.
    [[nodiscard]] bool refused(xcb_window_t window) const { return refused_ && refused_(window); }
    // A window was created, mapped or (`reparented`) put inside `topLevel`.
    void markInside(xcb_window_t topLevel, xcb_window_t window, bool reparented = false);
    // Another client's window stopped drawing inside `topLevel`.
    void departed(xcb_window_t topLevel, xcb_window_t window);
    void readOrderAndWallpaper();
    // Which X client is the window manager's (the one that made the window _NET_SUPPORTING_WM_CHECK
    // names, where that window names itself too): only its top-levels are frames.
    void readWindowManager();
    // Whether `top` may take a child carrying WM_STATE as its client: a window manager's frame.
    // Without a window manager that says so, any top-level that is not override-redirect (an
    // older manager's frames); an override-redirect window (a menu, a popup) is never one.
    [[nodiscard]] bool mayBeFrame(const X11TopLevelWindow& top) const;
    void readRecords();
    void rebuild();

    X11Connection& connection_;
    LeftBehindSource leftBehind_;
    RefusedWindow refused_;
    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_atom_t wmState_;
    // What names an application: WM_CLASS, the desktop-entry hints, and WM_TRANSIENT_FOR.
    std::set<xcb_atom_t> namingAtoms_;
    xcb_atom_t rootPixmapAtom_ = XCB_NONE;
    xcb_atom_t wmCheckAtom_ = XCB_NONE;
    // The window manager's X client (see X11Connection::clientOf), when one says who it is.
    std::optional<std::uint32_t> windowManagerClient_;
    bool windowManagerDirty_ = true;

    std::vector<xcb_window_t> order_;                     // every child of the root, bottom to top
    std::map<xcb_window_t, X11TopLevelWindow> records_;   // those read so far
    std::map<xcb_window_t, xcb_window_t> childParents_;   // windows inside top-levels, at any depth, to their top-level
    std::map<xcb_window_t, xcb_window_t> formerHolders_;  // guests that left a living top-level (as named there), to it
    // Other clients' windows put or mapped inside a top-level since it was last read, to it; and
    // those of them that left again before it was read, by top-level.
    std::map<xcb_window_t, xcb_window_t> arrivals_;
    std::map<xcb_window_t, std::vector<xcb_window_t>> unreadDepartures_;
    // Top-levels about which the source knows more than they list, until they are read again.
    std::set<xcb_window_t> recalled_;
    std::set<xcb_window_t> dirty_;
    std::set<xcb_window_t> identityChanged_;
    std::set<xcb_window_t> namingChanged_;
    bool orderDirty_ = true;
    bool wallpaperDirty_ = true;
    bool topsStale_ = true;

    std::vector<X11TopLevelWindow> tops_;
    std::optional<xcb_pixmap_t> wallpaper_;
    std::optional<std::int32_t> wallpaperProcess_;
    std::uint64_t recordsRead_ = 0;
};

}  // namespace zentavo::platform
