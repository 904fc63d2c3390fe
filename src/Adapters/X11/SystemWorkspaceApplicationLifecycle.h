#pragma once

#include "ZentavoCore/Capture/WorkspaceApplicationLifecycle.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentavo::platform {
class X11EventSource;
}

namespace zentavo::platform {

// Launches and terminations of the X server's applications, for the protected-sample guard:
// a protected application that shows its first window stops every sample admitted before, at
// once, rather than at the recorder's next look at the window list.
class SystemWorkspaceApplicationLifecycle final : public core::WorkspaceApplicationLifecycle {
public:
    using RunningApplications = std::function<std::vector<core::TrackedApplication>()>;

    // A server out of reach is tried again (the window list watch's doing); meanwhile, and for
    // good when the watch cannot run at all, launches are not followed (followsLaunches()), which
    // the guard takes as any application having launched. The running applications come from
    // `running` (none when it is empty).
    explicit SystemWorkspaceApplicationLifecycle(const std::string& displayName, RunningApplications running = {});
    ~SystemWorkspaceApplicationLifecycle() override;
    SystemWorkspaceApplicationLifecycle(const SystemWorkspaceApplicationLifecycle&) = delete;
    SystemWorkspaceApplicationLifecycle& operator=(const SystemWorkspaceApplicationLifecycle&) = delete;

    [[nodiscard]] std::vector<core::TrackedApplication> runningApplications() override;
    [[nodiscard]] std::unique_ptr<Observation> observe(core::ApplicationFocusEventKind kind, Observer observer) override;
    [[nodiscard]] bool followsLaunches() override;
    [[nodiscard]] std::unique_ptr<Observation> observeLaunchFollowing(FollowingObserver observer) override;

    // Hands an event to the observers of its kind, as the watcher thread does.
    void report(const core::ApplicationFocusEvent& event);
    // Whether launches are followed now, told to the following observers, as the watcher thread does.
    void reportFollowing(bool following);

private:
    struct Entry;
    class Registration;
    struct Registry {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    [[nodiscard]] std::unique_ptr<Observation> registered(std::shared_ptr<Entry> entry);
    // Calls `call` on each entry `chosen` picks, each under its own lock, none under the registry's.
    void deliver(const std::function<bool(const Entry&)>& chosen, const std::function<void(Entry&)>& call);

    const std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
    RunningApplications running_;
    std::atomic<bool> following_{false};
    std::unique_ptr<platform::X11EventSource> source_;
};

}  // namespace zentavo::platform
