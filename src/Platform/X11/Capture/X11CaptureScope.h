#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zentavo::platform {

// Which windows a composed frame may show. Windows are named by their client window (the
// window that carries the application's content, not the window manager's frame around it)
// or, for windows that bypass the window manager, by the top-level window itself. Processes
// are the windows' owners as the X-Resource extension reports them.
struct X11CaptureScope {
    enum class Kind {
        // Every window on the display except those of `processIDs`, kept out whole whatever
        // their windows are named (the recorder's own); windows listed in `windowIDs` are drawn
        // although their process is excluded. The windows of `protectedProcessIDs` are each kept
        // out or let in by their own verdict.
        displayExcludingProcesses,
        // Only the windows of `processIDs` on the display, less the windows in `windowIDs`.
        displayIncludingProcesses,
        // Only the windows in `windowIDs`, where they lie on the display.
        displayIncludingWindows,
        // The one window in `windowIDs`, on its own, covered or not.
        window,
    };

    Kind kind = Kind::displayExcludingProcesses;
    std::uint32_t displayID = 0;  // an X11Monitor id; unused for `window`
    std::vector<std::int32_t> processIDs;
    std::vector<std::uint32_t> windowIDs;
    // For `displayIncludingWindows`: also the windows that bypass the window manager (menus,
    // pop-ups, tooltips) of the processes that own the listed windows.
    bool includesChildWindows = false;
    // For `displayIncludingProcesses`: when set, a window of those processes is drawn only when it
    // is named as one of these applications (bundle identifiers; "" admits what nothing names).
    // For `window`: the chosen window's application, the only one whose windows inside it are drawn.
    std::vector<std::string> applicationIDs{};
    // For `displayExcludingProcesses`: the processes that show a protected application. One
    // process may show an ordinary application beside it, so each of their windows and guests
    // costs what its own verdict says, like any other window's; only a frame that names no
    // window (nothing to judge them by) keeps them out whole.
    std::vector<std::int32_t> protectedProcessIDs{};

    bool operator==(const X11CaptureScope&) const = default;
};

}  // namespace zentavo::platform
