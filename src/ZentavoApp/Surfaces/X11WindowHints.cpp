/*
 * Passes window manager hints and one stacking query from Qt widgets to the X11 property
 * functions, over Qt's own connection. Each call fetches the connection anew and does nothing, or
 * answers false, where Qt does not run on X11, so callers need no platform check.
 */
#include "ZentavoApp/Surfaces/X11WindowHints.h"

#include "Platform/X11/X11WindowProperties.h"

#include <QGuiApplication>
#include <QWidget>

namespace zentavo::app {

namespace {

namespace properties = platform::X11WindowProperties;

// The toolkit's own connection, so the requests reach the server in order with its own.
xcb_connection_t* x11Connection() {
    // The native interface is null on another platform, and `qGuiApp` is null before the
    // application object exists.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// winId() creates the native window if there is none yet, so hints can be set before the first
// show. The callers test the connection first, which avoids forcing a native window on other
// platforms.
std::uint32_t windowOf(QWidget& window) { return static_cast<std::uint32_t>(window.winId()); }

}  // namespace

bool X11WindowHints::available() { return x11Connection() != nullptr; }

void X11WindowHints::setWindowClass(QWidget& window, std::string_view instance, std::string_view className) {
    auto* connection = x11Connection();
    if (connection == nullptr) return;
    properties::setWindowClass(connection, windowOf(window), instance, className);
}

void X11WindowHints::setOnAllDesktops(QWidget& window) {
    auto* connection = x11Connection();
    if (connection == nullptr) return;
    properties::setOnAllDesktops(connection, windowOf(window));
}

void X11WindowHints::setBlackBackground(QWidget& window) {
    auto* connection = x11Connection();
    if (connection == nullptr) return;
    properties::setBlackBackground(connection, windowOf(window));
}

void X11WindowHints::setAbove(QWidget& window) {
    auto* connection = x11Connection();
    if (connection == nullptr) return;
    properties::setAbove(connection, windowOf(window));
}

bool X11WindowHints::isCoveredByManagedWindow(QWidget& window) {
    auto* connection = x11Connection();
    // A hidden window counts as not covered, and the server is not asked.
    if (connection == nullptr || !window.isVisible()) return false;
    return properties::isCoveredByManagedWindow(connection, windowOf(window));
}

}  // namespace zentavo::app
