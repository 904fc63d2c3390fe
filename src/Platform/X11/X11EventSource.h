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
// once. While that watch has lost its server (or never reached it), launches may go unseen: the
// following handler is told, and told again once the list is followed again, after the launches
// found then. The handlers run on the watch's thread; they must not call back into this object's
// destructor.
class X11EventSource {
public:
    using Handler = std::function<void(const X11ApplicationEvent&)>;
    // Whether the window list, and so every launch, is followed now.
    using FollowingHandler = std::function<void(bool following)>;

    // Throws X11Error only when the watch cannot run at all; a server out of reach is tried again
    // (see followsWindowList()). Processes that already have windows are known from the start and
    // produce no launch event.
    X11EventSource(const std::string& displayName, std::shared_ptr<DesktopEntryIndex> desktopEntries, Handler handler,
                   FollowingHandler following = {});
    X11EventSource(const X11EventSource&) = delete;
    X11EventSource& operator=(const X11EventSource&) = delete;
    ~X11EventSource();

    // The application of the active window as last seen by the watcher.
    [[nodiscard]] std::optional<X11Application> frontmostApplication() const;
    // Whether the window list is followed now: while not, a launch may go unreported.
    [[nodiscard]] bool followsWindowList() const;

private:
    struct Watcher;
    std::unique_ptr<Watcher> watcher_;
    std::unique_ptr<X11WindowListWatch::Subscription> subscription_;
};

}  // namespace zentavo::platform
