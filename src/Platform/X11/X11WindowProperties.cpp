/*
 * Writes properties and attributes of a toolkit window, and asks about its stacking, over the
 * toolkit's own xcb connection. The setters queue their requests and flush without asking whether
 * the server accepted them, while atom lookups, the walk up to the top-level frame and the
 * covering question wait for replies. Stacking is compared and changed among children of the root,
 * so both paths first go from the window to the frame that holds it. Atoms are kept between calls
 * under a mutex, for one connection at a time.
 */
#include "Platform/X11/X11WindowProperties.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform::X11WindowProperties {

namespace {

// XCB_ATOM_NONE in a field means the server gave no answer for that name; the setters then leave
// out the property that needs it.
struct Atoms {
    xcb_atom_t desktop = XCB_ATOM_NONE;
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t sticky = XCB_ATOM_NONE;
    xcb_atom_t above = XCB_ATOM_NONE;
};

// The atoms these properties use. They are the X server's and never change, so they are
// interned once for the connection, all requests sent before the first answer is read: the
// toolkit's connection is the GUI thread's, and each answer waited for is a round trip there.
Atoms atomsOf(xcb_connection_t* connection) {
    // Guards the two statics below. It stays held while the answers come in, so a second thread
    // waits for the finished atoms instead of asking again. Only one connection is remembered: a
    // call with another one interns anew and replaces it.
    static std::mutex mutex;
    static xcb_connection_t* internedFor = nullptr;
    static Atoms atoms;
    const std::lock_guard lock(mutex);
    if (internedFor == connection) return atoms;
    constexpr std::array<std::string_view, 4> names = {"_NET_WM_DESKTOP", "_NET_WM_STATE", "_NET_WM_STATE_STICKY",
                                                       "_NET_WM_STATE_ABOVE"};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The 0 asks the server to create a name it does not know yet, so a successful answer
        // holds a usable atom even before a window manager has used the name.
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data());
    }
    std::array<xcb_atom_t, names.size()> values{};
    bool complete = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr), &std::free);
        values[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        complete = complete && reply != nullptr;
    }
    // The order ties three places together: names, values and the fields of Atoms. A name inserted
    // in one of them alone would shift the atoms after it.
    const Atoms fresh{values[0], values[1], values[2], values[3]};
    // A connection that failed to answer is asked again next time.
    if (complete) {
        atoms = fresh;
        internedFor = connection;
    }
    // After a partial failure the caller still gets the atoms that were answered.
    return fresh;
}

}  // namespace

void setWindowClass(xcb_connection_t* connection, std::uint32_t window, std::string_view instance,
                    std::string_view className) {
    if (connection == nullptr) return;
    std::string value(instance);
    // WM_CLASS holds two strings in one property, each closed by a zero byte. Instance "a" and
    // class "Bc" give the five bytes a, 0, B, c, 0, and the size sent counts both zeros.
    value.push_back('\0');
    value += className;
    value.push_back('\0');
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(value.size()), value.data());
    xcb_flush(connection);
}

void setBlackBackground(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The pixel value comes from the first screen of the connection's setup, since black need not
    // be 0 in each visual.
    const std::uint32_t black = screen != nullptr ? screen->black_pixel : 0;
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &black);
    xcb_flush(connection);
}

void setOnAllDesktops(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return;
    const std::uint32_t allDesktops = 0xFFFFFFFFu;
    const Atoms atoms = atomsOf(connection);
    if (atoms.desktop != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.desktop, XCB_ATOM_CARDINAL, 32, 1,
                            &allDesktops);
    }
    if (atoms.state != XCB_ATOM_NONE && atoms.sticky != XCB_ATOM_NONE) {
        // Appending keeps the states already in the list, such as the one setAbove adds; replacing
        // would drop them.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, atoms.state, XCB_ATOM_ATOM, 32, 1, &atoms.sticky);
    }
    xcb_flush(connection);
}

void setAbove(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return;
    const Atoms atoms = atomsOf(connection);
    if (atoms.state != XCB_ATOM_NONE && atoms.above != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, atoms.state, XCB_ATOM_ATOM, 32, 1, &atoms.above);
    }
    xcb_flush(connection);
}

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A rectangle in root coordinates. The server's 16-bit values are widened to 32 bits, so the sums
// below cannot overflow.
struct Area {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    // The comparisons are strict, so rectangles that only touch do not overlap: with x 0 and width
    // 100 against x 100, the test 100 < 0 + 100 fails.
    [[nodiscard]] bool overlaps(const Area& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
    }
};

Area areaOf(const xcb_get_geometry_reply_t& geometry) {
    // X reports the size without the border but the position of the border's outer corner, so the
    // border counts twice: width 100 with border 2 covers 104 pixels.
    return Area{geometry.x, geometry.y, geometry.width + 2 * geometry.border_width,
                geometry.height + 2 * geometry.border_width};
}

// The child of the root that holds `window` (its window-manager frame, or itself).
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window) {
    // Each step up costs a round trip, and the bound keeps the walk finite. If a query fails, the
    // highest window reached so far is the answer.
    for (int depth = 0; depth < 64; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr),
                                           &std::free);
        if (!tree) return window;
        // The root itself has no parent, so asking for it returns it unchanged.
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) return window;
        window = tree->parent;
    }
    return window;
}

}  // namespace

bool isCoveredByManagedWindow(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return false;
    // Asked several times a second while the overlay shows: the questions that
    // do not depend on each other go out together, so the answers cost a few round trips however
    // many windows there are, not two for each of them.
    const xcb_window_t ours = topLevelOf(connection, window);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto treeCookie = xcb_query_tree(connection, root);
    const auto ownCookie = xcb_get_geometry(connection, ours);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, treeCookie, nullptr), &std::free);
    Reply<xcb_get_geometry_reply_t> ownGeometry(xcb_get_geometry_reply(connection, ownCookie, nullptr), &std::free);
    // Both replies were collected before this test, so neither stays queued in the connection when
    // the other failed. Without them the answer is "not covered".
    if (!tree || !ownGeometry) return false;
    const Area ownArea = areaOf(*ownGeometry);
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Children come bottom to top: everything after ours is above it.
    int index = 0;
    while (index < count && children[index] != ours) ++index;
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Asked> above;
    // Starts one past our own frame: with children A, F, B, C and ours F, index is 1 and B and C
    // are asked. If ours is not in the list, index is already count, nothing is asked and the
    // result is false.
    for (++index; index < count; ++index) {
        above.push_back({xcb_get_window_attributes(connection, children[index]), xcb_get_geometry(connection, children[index])});
    }
    bool covered = false;
    for (const Asked& asked : above) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, asked.attributes, nullptr), &std::free);
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, asked.geometry, nullptr), &std::free);
        // The test follows both reads and the loop never breaks early, because each request sent
        // above has a reply to collect even once the answer is known. A window destroyed since the
        // tree was read has no replies and is passed over.
        if (covered || !attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->override_redirect != 0) {
            continue;
        }
        // Compares whole rectangles, so a shaped or translucent window counts with its full
        // bounds.
        covered = areaOf(*geometry).overlaps(ownArea);
    }
    return covered;
}

void raise(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    // The stacking mode acts among siblings, so it has to be set on the root's child; raising the
    // window inside its frame would not move the frame.
    xcb_configure_window(connection, topLevelOf(connection, window),
                         XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection);
}


void selectVisibilityEvents(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return;
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
    if (!attributes) return;
    // Setting the event mask replaces all of this connection's mask for the window. The new bit is
    // therefore joined to the current one; sent alone it would cut the toolkit off from its other
    // events.
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    if (mask == attributes->your_event_mask) return;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

std::optional<bool> fullyObscuredChange(const void* message, std::uint32_t window) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is masked off: 0x8F and 0x0F both give
    // 15, VisibilityNotify. The type must be settled before the cast below reads the event as that
    // kind.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return std::nullopt;
    const auto* notify = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
    if (notify->window != window) return std::nullopt;
    // Partly covered and uncovered both give false.
    return notify->state == XCB_VISIBILITY_FULLY_OBSCURED;
}

}  // namespace zentavo::platform::X11WindowProperties
