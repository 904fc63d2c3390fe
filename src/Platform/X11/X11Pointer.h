#pragma once

#include "Platform/X11/X11Monitor.h"

#include <cstdint>
#include <optional>

namespace zentavo::platform {

class X11Connection;

struct X11PointerPosition {
    std::int32_t x = 0;  // root-window pixels
    std::int32_t y = 0;
    bool operator==(const X11PointerPosition&) const = default;
};

// The pointer on the connection's screen; nothing when the server cannot be asked or the
// pointer is on another screen.
std::optional<X11PointerPosition> queryPointer(X11Connection& connection);

struct X11PointerReading {
    std::optional<X11PointerPosition> pointer;
    std::optional<X11Rect> mainMonitor;  // the monitor readMonitors() makes primary
};

// The pointer and the main monitor's bounds in one round trip: what a pointer position in the
// main display's coordinates needs, without the full monitor read.
X11PointerReading readPointerAndMainMonitor(X11Connection& connection);

}  // namespace zentavo::platform
