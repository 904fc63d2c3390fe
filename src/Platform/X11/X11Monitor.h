#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform {

class X11Connection;

// A rectangle in root-window coordinates: pixels, origin at the root's top-left, y down.
struct X11Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    [[nodiscard]] bool contains(std::int32_t px, std::int32_t py) const noexcept {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool operator==(const X11Rect&) const = default;
};

// One active monitor as RandR reports it.
struct X11Monitor {
    // The first output's RandR ID (stable while the server runs). A virtual monitor without
    // outputs uses its name atom with the top bit set, so the two kinds never collide.
    std::uint32_t id = 0;
    std::string name;           // the EDID monitor name, else the connector name
    std::string connectorName;  // the output's name ("DP-1"), or the virtual monitor's name
    X11Rect bounds;
    std::int32_t rotationDegrees = 0;  // clockwise: 0, 90, 180 or 270
    bool isPrimary = false;            // exactly one monitor of a non-empty list is primary
    // Lower-case UUID text from the EDID, else from the connector name; absent only when the
    // server has no RandR and nothing names the screen.
    std::optional<std::string> hardwareUuid;

    bool operator==(const X11Monitor&) const = default;
};

// The active monitors in RandR's order. Never throws: a broken connection or a monitor that
// vanishes mid-read gives what could be read (possibly nothing) and a log line.
std::vector<X11Monitor> readMonitors(X11Connection& connection);

}  // namespace zentavo::platform
