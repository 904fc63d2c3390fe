#pragma once

#include <string_view>

class QWidget;

namespace zentavo::app {

// Window properties Qt has no API for, set on the X server directly. Each does nothing on
// another platform (offscreen tests) and must be called once the widget has a native window.
struct X11WindowHints {
    // WM_CLASS: the instance names this window, the class the application.
    static void setWindowClass(QWidget& window, std::string_view instance, std::string_view className);
    // Shown on every virtual desktop (_NET_WM_DESKTOP 0xFFFFFFFF and the sticky state).
    static void setOnAllDesktops(QWidget& window);
};

}  // namespace zentavo::app
