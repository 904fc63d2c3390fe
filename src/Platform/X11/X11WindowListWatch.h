#pragma once

#include "Platform/X11/X11ShareableContent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::platform {

class DesktopEntryIndex;

// The window list of one display as the watchers of launches, activations and exits follow it.
struct X11WindowList {
    // Front to back, as X11ContentReader::windows() lists them (desktop windows left out), each
    // with its applicationID.
    std::vector<X11Window> windows;
    // As X11ContentReader::applications() names `windows`.
    std::vector<X11Application> applications;
    std::optional<std::uint32_t> activeWindow;

    bool operator==(const X11WindowList&) const = default;
};

// Follows one display's window list on its own connection and thread, reading only what changed:
// a restack reorders the kept list from one read of the stacking property, a window whose
// properties or place change is read again, a new window is read once, and a process's /proc
// entry is read when the process shows a new window (an exec'd program makes windows of its own)
// and dropped when it exits. Everyone who follows the list shares one watch per display. A server
// that goes away, or cannot be reached at the start, is tried again every few seconds: meanwhile
// the list is not followed, and the subscribers are told so, since a window may then come and go
// unseen; once it is back, what changed meanwhile is told as one change.
class X11WindowListWatch {
public:
    using Started = std::function<void(const X11WindowList&)>;
    // The list after a change, and the processes seen with windows that exited since the last call.
    using Changed = std::function<void(const X11WindowList&, const std::vector<std::int32_t>& exited)>;
    // Whether the list is followed now: false when the server went away (or was never reached),
    // true once it is followed again, after the change that tells what happened meanwhile.
    using Following = std::function<void(bool following)>;

    // Ends its subscriber's calls; a call in flight finishes first. Keeps the watch alive.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    // What the watch has read since it started, for benchmarks and tests.
    struct Reads {
        std::uint64_t stackings = 0;  // reads of the stacking property
        std::uint64_t windows = 0;    // windows read
        std::uint64_t processes = 0;  // /proc entries read
    };

    // The watch of `displayName` ($DISPLAY when empty) naming with `desktopEntries`, shared with
    // everyone who asked for the same while it lives. A server out of reach is tried again later
    // (see Following); throws X11Error only when the watch cannot run at all.
    [[nodiscard]] static std::shared_ptr<X11WindowListWatch> shared(const std::string& displayName,
                                                                    std::shared_ptr<DesktopEntryIndex> desktopEntries);

    X11WindowListWatch(const std::string& displayName, std::shared_ptr<DesktopEntryIndex> desktopEntries);
    X11WindowListWatch(const X11WindowListWatch&) = delete;
    X11WindowListWatch& operator=(const X11WindowListWatch&) = delete;
    // Must not run on the watch's thread: a subscriber never drops the watch's last owner.
    ~X11WindowListWatch();

    // `started` runs at once with the list as it stands, followed by `following(false)` when the
    // list is not followed now; then `changed` after every change and `following` whenever that
    // changes, one call at a time on the watch's thread; no change falls between the two. A
    // subscriber must not subscribe or end a subscription from inside its calls.
    [[nodiscard]] static std::unique_ptr<Subscription> subscribe(std::shared_ptr<X11WindowListWatch> watch, Started started,
                                                                 Changed changed, Following following = {});

    [[nodiscard]] Reads reads() const;

private:
    struct State;
    class Registration;
    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace zentavo::platform
