#pragma once

#include "Platform/X11/X11Connection.h"

#include <xcb/xcb.h>

#include <chrono>
#include <functional>

namespace zentavo::platform {

// Takes in what the server has sent so far: `first` where one was already taken off xcb's queue,
// else one read of the socket, then everything xcb has queued (which holds every event sent
// before the reply last waited for). Reading the socket until it runs dry would never end while
// another client floods the server with changes faster than they are taken in; what arrives after
// this read waits for the next drain. `take` returns whether it answered a damage report: the
// answers are sent at once, since a window that changes again reports again only once its
// answer has reached the server.
void drainX11Events(xcb_connection_t* connection, const std::function<bool(const xcb_generic_event_t&)>& take,
                    X11Reply<xcb_generic_event_t> first = nullptr);

enum class X11Wait {
    ready,        // the server sent something, or the time passed
    interrupted,  // the other descriptor turned readable
    failed,       // the wait itself failed (errno tells why)
};

// Waits until the connection's socket turns readable, or `other` (when not -1) does, or `timeout`
// passes. A signal ends the wait early, as ready.
X11Wait waitForX11(xcb_connection_t* connection, int other, std::chrono::nanoseconds timeout);

}  // namespace zentavo::platform
