#include "Platform/X11/X11Pointer.h"

#include "Platform/X11/X11Connection.h"

#include <xcb/randr.h>

namespace zentavo::platform {

std::optional<X11PointerPosition> queryPointer(X11Connection& connection) {
    xcb_connection_t* c = connection.raw();
    X11Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, connection.root()), nullptr));
    if (!reply || !reply->same_screen) return std::nullopt;
    return X11PointerPosition{reply->root_x, reply->root_y};
}

X11PointerReading readPointerAndMainMonitor(X11Connection& connection) {
    X11PointerReading reading;
    if (connection.hasError()) return reading;
    xcb_connection_t* c = connection.raw();
    const auto pointerCookie = xcb_query_pointer(c, connection.root());
    xcb_randr_get_monitors_cookie_t monitorsCookie{};
    xcb_get_geometry_cookie_t rootCookie{};
    if (connection.hasRandrMonitors()) {
        monitorsCookie = xcb_randr_get_monitors(c, connection.root(), 1);
    } else {
        rootCookie = xcb_get_geometry(c, connection.root());
    }
    X11Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, pointerCookie, nullptr));
    if (pointer && pointer->same_screen) reading.pointer = X11PointerPosition{pointer->root_x, pointer->root_y};

    if (!connection.hasRandrMonitors()) {
        X11Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, rootCookie, nullptr));
        if (root) reading.mainMonitor = X11Rect{0, 0, root->width, root->height};
        return reading;
    }
    X11Reply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(c, monitorsCookie, nullptr));
    if (!monitors) return reading;
    // The same choice as readMonitors(): the primary, else the one at the origin, else the first.
    std::optional<X11Rect> first, atOrigin;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
        const X11Rect bounds{it.data->x, it.data->y, it.data->width, it.data->height};
        if (it.data->primary) {
            reading.mainMonitor = bounds;
            return reading;
        }
        if (!first) first = bounds;
        if (!atOrigin && bounds.contains(0, 0)) atOrigin = bounds;
    }
    reading.mainMonitor = atOrigin ? atOrigin : first;
    return reading;
}

}  // namespace zentavo::platform
