#pragma once

#include <string_view>

class QWidget;

namespace zentavo::app {

// Window properties Qt has no API for, set on the X server directly. Each does nothing on
// another platform (offscreen tests) and must be called once the widget has a native window.
struct X11WindowHints {
    // Whether the toolkit talks to an X server (false on the offscreen platform of tests).
    [[nodiscard]] static bool available();
    // WM_CLASS: the instance names this window, the class the application.
    static void setWindowClass(QWidget& window, std::string_view instance, std::string_view className);
    // Shown on every virtual desktop (_NET_WM_DESKTOP 0xFFFFFFFF and the sticky state).
    static void setOnAllDesktops(QWidget& window);
    // The X server's own fill for the window becomes black: what it shows wherever the window has
    // not painted yet, after a map, a resize or an exposure. Qt leaves the window without one,
    // so such an area kept whatever the screen showed there before (another window's pixels).
    static void setBlackBackground(QWidget& window);
    // Adds _NET_WM_STATE_ABOVE to the window's state.
    static void setAbove(QWidget& window);
    // Whether a window that is neither ours to leave alone (another override-redirect window:
    // a menu, a tool tip, an on-screen display) nor unmapped is stacked above `window` where
    // it overlaps it, as a full-screen application brought to the front is. False without X.
    [[nodiscard]] static bool isCoveredByManagedWindow(QWidget& window);
};

}  // namespace zentavo::app
