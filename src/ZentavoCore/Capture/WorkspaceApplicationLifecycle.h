#pragma once

#include "ZentavoCore/Discovery/ApplicationFocusEvent.h"
#include "ZentavoCore/Discovery/ApplicationFocusEventKind.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

#include <functional>
#include <memory>
#include <vector>

namespace zentavo::core {

// The running applications and their launches and terminations, as the protected-sample guard
// watches them. Observers run on the thread that reports the change, synchronously, and are
// called without any lock of the source held (an observer may take its own locks, and a
// registration may be made or dropped while another thread reports).
class WorkspaceApplicationLifecycle {
public:
    using Observer = std::function<void(const ApplicationFocusEvent& event)>;
    // Runs whenever followsLaunches() may have changed; it asks again.
    using FollowingObserver = std::function<void()>;

    // Keeps an observer registered; destroying it removes the observer. After the destructor
    // has returned the observer is not called again.
    class Observation {
    public:
        virtual ~Observation() = default;

    protected:
        Observation() = default;
        Observation(const Observation&) = default;
        Observation& operator=(const Observation&) = default;
    };

    virtual ~WorkspaceApplicationLifecycle() = default;

    // The applications running now; terminated ones and those without a process may be listed.
    [[nodiscard]] virtual std::vector<TrackedApplication> runningApplications() = 0;
    // `kind` is launched or terminated.
    [[nodiscard]] virtual std::unique_ptr<Observation> observe(ApplicationFocusEventKind kind, Observer observer) = 0;

    // Whether launches are followed now. While they are not (the source lost its server, or never
    // reached it), a launch may go unreported: whoever relies on the reports must take it that
    // anything may have launched. A source that cannot lose its feed always follows.
    [[nodiscard]] virtual bool followsLaunches() { return true; }
    // `observer` runs whenever followsLaunches() may have changed; nothing for a source that
    // always follows.
    [[nodiscard]] virtual std::unique_ptr<Observation> observeLaunchFollowing(FollowingObserver /*observer*/) { return nullptr; }

protected:
    WorkspaceApplicationLifecycle() = default;
    WorkspaceApplicationLifecycle(const WorkspaceApplicationLifecycle&) = default;
    WorkspaceApplicationLifecycle& operator=(const WorkspaceApplicationLifecycle&) = default;
};

}  // namespace zentavo::core
