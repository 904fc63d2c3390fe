#pragma once

#include "Platform/X11/X11WindowListWatch.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::platform {

class DesktopEntryIndex;

struct X11ApplicationEvent {
    enum class Kind {
        activated,   // the active window now belongs to another process
        launched,    // a process showed its first top-level window
        terminated,  // a process seen with windows has exited
    };
    Kind kind = Kind::activated;
    X11Application application;
    bool isRunning = true;  // false once the process has exited

    bool operator==(const X11ApplicationEvent&) const = default;
};

// Watches one X server for application changes: activation from _NET_ACTIVE_WINDOW changes,
// launches from the window list (the first top-level window of a process not seen before) and
// terminations from the process's exit. Every source of a display follows the one window list
// watch of that display (X11WindowListWatch), so however many there are, the list is followed
// once. The handler runs on the watch's thread; it must not call back into this object's
// destructor.
class X11EventSource {
public:
    using Handler = std::function<void(const X11ApplicationEvent&)>;

    // Throws X11Error when the server cannot be reached. Processes that already have windows
    // are known from the start and produce no launch event.
    X11EventSource(const std::string& displayName, std::shared_ptr<DesktopEntryIndex> desktopEntries, Handler handler);
    X11EventSource(const X11EventSource&) = delete;
    X11EventSource& operator=(const X11EventSource&) = delete;
    ~X11EventSource();

    // The application of the active window as last seen by the watcher.
    [[nodiscard]] std::optional<X11Application> frontmostApplication() const;

private:
    struct Watcher;
    std::unique_ptr<Watcher> watcher_;
    std::unique_ptr<X11WindowListWatch::Subscription> subscription_;
};

}  // namespace zentavo::platform
