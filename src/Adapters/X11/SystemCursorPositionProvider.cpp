/*
 * Turns the X server's pointer position into a point measured upwards from the main monitor's
 * bottom-left corner. The live path reads pointer and main monitor in one call and hands both to
 * static arithmetic that needs no session. A missing connection or pointer gives the zero point,
 * which looks the same as a pointer in that corner.
 */
#include "Adapters/X11/SystemCursorPositionProvider.h"

#include "Platform/X11/X11Monitor.h"
#include "Platform/X11/X11Pointer.h"
#include "Platform/X11/X11Session.h"

#include <algorithm>

namespace zentavo::platform {

SystemCursorPositionProvider::SystemCursorPositionProvider()
    : SystemCursorPositionProvider(platform::X11Session::shared()) {}

SystemCursorPositionProvider::SystemCursorPositionProvider(std::shared_ptr<platform::X11Session> session)
    : session_(std::move(session)) {}

core::Point SystemCursorPositionProvider::positionWithBottomLeftOrigin() {
    const auto connection = session_->connection();
    if (!connection) return {};
    const auto reading = platform::readPointerAndMainMonitor(*connection);
    if (!reading.pointer) return {};
    // A pointer without a main monitor is still reported, against an empty rectangle: root pixel
    // (5, 7) becomes (5, 0 - 1 - 7) = (5, -8).
    return bottomLeftOriginPoint(*reading.pointer, reading.mainMonitor.value_or(platform::X11Rect{}));
}

core::Point SystemCursorPositionProvider::bottomLeftOriginPoint(const platform::X11PointerPosition& pointer, const platform::X11Rect& mainMonitor) {
    // Results may be negative or exceed the main monitor's size, since the pointer can be on a
    // neighbour. With a 1920x1080 main monitor at (1920, 0), root pixel (2000, 10) gives x = 80
    // and y = 1080 - 1 - 10 = 1069.
    const double x = static_cast<double>(pointer.x) - mainMonitor.x;
    const double y = static_cast<double>(pointer.y) - mainMonitor.y;
    return core::Point{x, static_cast<double>(mainMonitor.height) - 1.0 - y};
}

core::Point SystemCursorPositionProvider::bottomLeftOriginPoint(const platform::X11PointerPosition& pointer,
                                                const std::vector<platform::X11Monitor>& monitors) {
    platform::X11Rect main{0, 0, 0, 0};
    const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const platform::X11Monitor& m) { return m.isPrimary; });
    if (primary != monitors.end()) {
        main = primary->bounds;
    } else if (!monitors.empty()) {
        // With no monitor marked primary the first one stands in; an empty list leaves the zero
        // rectangle.
        main = monitors.front().bounds;
    }
    return bottomLeftOriginPoint(pointer, main);
}

}  // namespace zentavo::platform
