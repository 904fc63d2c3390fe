#pragma once

#include "Platform/X11/X11Monitor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform {

enum class X11WindowType {
    normal,
    dialog,
    utility,
    toolbar,
    menu,
    splash,
    dock,
    desktop,
    dropdownMenu,
    popupMenu,
    tooltip,
    notification,
    combo,
    dnd,
};

// One top-level window.
struct X11Window {
    std::uint32_t id = 0;
    // The owning process, from the X-Resource extension; the client-set _NET_WM_PID only where
    // the server cannot tell. Absent for remote clients and windows that vanished mid-read.
    std::optional<std::int32_t> processId;
    std::string title;          // _NET_WM_NAME, else WM_NAME, as UTF-8
    std::string instanceName;   // WM_CLASS instance
    std::string className;      // WM_CLASS class
    std::string desktopHint;    // _GTK_APPLICATION_ID, else _KDE_NET_WM_DESKTOP_FILE
    X11WindowType type = X11WindowType::normal;
    X11Rect frame;              // root coordinates, with the window manager's decorations
    // Stacking band, higher above: desktop below everything, docks and menus above normal windows.
    std::int32_t layer = 0;
    bool isOnScreen = false;    // mapped and viewable, and not _NET_WM_STATE_HIDDEN
    bool isActive = false;      // the window manager's _NET_ACTIVE_WINDOW
    bool isManaged = false;     // listed by the window manager; false for override-redirect windows
    bool skipTaskbar = false;
    // The bundle identifier of the application the window is named as (X11Application); empty
    // when nothing names it. Set where the applications are named (X11ContentReader::read).
    std::string applicationID{};

    bool operator==(const X11Window&) const = default;
};

// How a process presents itself, in the three grades the recorder distinguishes.
enum class X11ActivationPolicy {
    regular = 0,     // has ordinary application windows
    accessory = 1,   // only utility windows, popups and the like
    prohibited = 2,  // desktop components: the window manager, docks and panels, the desktop
};

// One application a process shows in its windows (a process may show several).
struct X11Application {
    std::int32_t processId = 0;
    std::string name;  // desktop entry Name, else WM_CLASS class, else the process name
    // The desktop-entry ID (_GTK_APPLICATION_ID, else the .desktop file matched by WM_CLASS),
    // else the WM_CLASS class lower-cased; empty when the windows carry no class at all.
    std::string bundleIdentifier;
    X11ActivationPolicy activationPolicy = X11ActivationPolicy::accessory;

    bool operator==(const X11Application&) const = default;
};

// Everything on the screen at one moment.
struct X11ShareableContent {
    std::vector<X11Application> applications;
    std::vector<X11Window> windows;  // front to back
    std::vector<X11Monitor> displays;
    std::optional<std::uint32_t> activeWindow;
};

}  // namespace zentavo::platform
