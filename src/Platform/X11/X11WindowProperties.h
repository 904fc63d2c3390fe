#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct xcb_connection_t;

namespace zentavo::platform {

// Window properties and requests a toolkit has no interface for, sent on the toolkit's own
// connection to the X server (`connection` may be null: then each does nothing and the
// questions answer false or nothing). `window` is the X window of a top-level widget.
namespace X11WindowProperties {

// WM_CLASS: the instance names this window, the class the application.
void setWindowClass(xcb_connection_t* connection, std::uint32_t window, std::string_view instance,
                    std::string_view className);
// Shown on every virtual desktop (_NET_WM_DESKTOP 0xFFFFFFFF and the sticky state).
void setOnAllDesktops(xcb_connection_t* connection, std::uint32_t window);
// A black background the server paints by itself: until the toolkit paints after a map, resize
// or exposure, the window shows black rather than what was on the screen there before.
void setBlackBackground(xcb_connection_t* connection, std::uint32_t window);
// Adds _NET_WM_STATE_ABOVE to the window's state.
void setAbove(xcb_connection_t* connection, std::uint32_t window);
// Whether a mapped window that is not override-redirect (a menu, a tool tip, an on-screen
// display) is stacked above `window`'s top-level frame where it overlaps it.
[[nodiscard]] bool isCoveredByManagedWindow(xcb_connection_t* connection, std::uint32_t window);
// Raises the window's top-level frame to the top of the stacking order.
void raise(xcb_connection_t* connection, std::uint32_t window);

// The X server tells a window when it becomes fully covered only if it asked for
// VisibilityChangeMask; the mask is added to the ones already selected on this connection.
void selectVisibilityEvents(xcb_connection_t* connection, std::uint32_t window);
// For a VisibilityNotify event about `window` (an xcb_generic_event_t from the toolkit's event
// filter): whether the window is now fully covered. Nothing for any other event.
[[nodiscard]] std::optional<bool> fullyObscuredChange(const void* event, std::uint32_t window);

}  // namespace X11WindowProperties

}  // namespace zentavo::platform
