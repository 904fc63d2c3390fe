#pragma once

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

}  // namespace zentavo::platform
