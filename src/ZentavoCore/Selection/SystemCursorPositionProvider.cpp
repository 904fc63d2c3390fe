/*
 * Reads the X11 pointer and flips it from coordinates that grow downwards to ones that grow
 * upwards from the main monitor's bottom left corner.
 */
#include "ZentavoCore/Selection/SystemCursorPositionProvider.h"

#include "Platform/X11/X11Monitor.h"
#include "Platform/X11/X11Pointer.h"
#include "Platform/X11/X11Session.h"

#include <algorithm>

namespace zentavo::core {

SystemCursorPositionProvider::SystemCursorPositionProvider()
    : SystemCursorPositionProvider(platform::X11Session::shared()) {}

SystemCursorPositionProvider::SystemCursorPositionProvider(std::shared_ptr<platform::X11Session> session)
    : session_(std::move(session)) {}

Point SystemCursorPositionProvider::positionInAppKitCoordinates() {
    const auto connection = session_->connection();
    // Without a connection or a pointer reading the result is a default Point, which a caller
    // cannot tell from a real position there.
    if (!connection) return {};
    const auto pointer = platform::queryPointer(*connection);
    if (!pointer) return {};
    return appKitPoint(*pointer, platform::readMonitors(*connection));
}

Point SystemCursorPositionProvider::appKitPoint(const platform::X11PointerPosition& pointer,
                                                const std::vector<platform::X11Monitor>& monitors) {
    platform::X11Rect main{0, 0, 0, 0};
    const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const platform::X11Monitor& m) { return m.isPrimary; });
    if (primary != monitors.end()) {
        main = primary->bounds;
    } else if (!monitors.empty()) {
        // No monitor is marked primary, so the first one listed serves as the origin; an empty
        // list leaves the zero rectangle.
        main = monitors.front().bounds;
    }
    const double x = static_cast<double>(pointer.x) - main.x;
    const double y = static_cast<double>(pointer.y) - main.y;
    // Rows count from 0, hence the 1: on a main monitor 1080 high, y 0 becomes 1079 and y 1079
    // becomes 0.
    return Point{x, static_cast<double>(main.height) - 1.0 - y};
}

}  // namespace zentavo::core
