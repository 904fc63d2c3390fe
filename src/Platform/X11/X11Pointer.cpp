#include "Platform/X11/X11Pointer.h"

#include "Platform/X11/X11Connection.h"

namespace zentavo::platform {

std::optional<X11PointerPosition> queryPointer(X11Connection& connection) {
    xcb_connection_t* c = connection.raw();
    X11Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, connection.root()), nullptr));
    if (!reply || !reply->same_screen) return std::nullopt;
    return X11PointerPosition{reply->root_x, reply->root_y};
}

}  // namespace zentavo::platform
