#include "Platform/X11/X11WindowProperties.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::platform::X11WindowProperties {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(connection, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

void setWindowClass(xcb_connection_t* connection, std::uint32_t window, std::string_view instance,
                    std::string_view className) {
    if (connection == nullptr) return;
    std::string value(instance);
    value.push_back('\0');
    value += className;
    value.push_back('\0');
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(value.size()), value.data());
    xcb_flush(connection);
}

void setOnAllDesktops(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return;
    const std::uint32_t allDesktops = 0xFFFFFFFFu;
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    if (desktop != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    }
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
    if (state != XCB_ATOM_NONE && sticky != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1, &sticky);
    }
    xcb_flush(connection);
}

void setAbove(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return;
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t above = atom(connection, "_NET_WM_STATE_ABOVE");
    if (state != XCB_ATOM_NONE && above != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1, &above);
    }
    xcb_flush(connection);
}

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

struct Area {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    [[nodiscard]] bool overlaps(const Area& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
    }
};

std::optional<Area> areaOf(xcb_connection_t* connection, xcb_window_t window) {
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
                                             &std::free);
    if (!geometry) return std::nullopt;
    return Area{geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                geometry->height + 2 * geometry->border_width};
}

// The child of the root that holds `window` (its window-manager frame, or itself).
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window) {
    for (int depth = 0; depth < 64; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr),
                                           &std::free);
        if (!tree) return window;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) return window;
        window = tree->parent;
    }
    return window;
}

}  // namespace

bool isCoveredByManagedWindow(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return false;
    const xcb_window_t ours = topLevelOf(connection, window);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    const auto ownArea = areaOf(connection, ours);
    if (!tree || !ownArea) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Children come bottom to top: everything after ours is above it.
    int index = 0;
    while (index < count && children[index] != ours) ++index;
    for (++index; index < count; ++index) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[index]), nullptr),
            &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect != 0) continue;
        const auto area = areaOf(connection, children[index]);
        if (area && area->overlaps(*ownArea)) return true;
    }
    return false;
}

void raise(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, topLevelOf(connection, window),
                         XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection);
}


void selectVisibilityEvents(xcb_connection_t* connection, std::uint32_t window) {
    if (connection == nullptr) return;
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
    if (!attributes) return;
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    if (mask == attributes->your_event_mask) return;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

std::optional<bool> fullyObscuredChange(const void* message, std::uint32_t window) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return std::nullopt;
    const auto* notify = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
    if (notify->window != window) return std::nullopt;
    return notify->state == XCB_VISIBILITY_FULLY_OBSCURED;
}

}  // namespace zentavo::platform::X11WindowProperties
