#pragma once

#include "ZentavoCore/Capture/WorkspaceApplicationLifecycle.h"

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

    // Without a reachable server the fault is logged and nothing is ever reported. The running
    // applications come from `running` (none when it is empty).
    explicit SystemWorkspaceApplicationLifecycle(const std::string& displayName, RunningApplications running = {});
    ~SystemWorkspaceApplicationLifecycle() override;
    SystemWorkspaceApplicationLifecycle(const SystemWorkspaceApplicationLifecycle&) = delete;
    SystemWorkspaceApplicationLifecycle& operator=(const SystemWorkspaceApplicationLifecycle&) = delete;

    [[nodiscard]] std::vector<core::TrackedApplication> runningApplications() override;
    [[nodiscard]] std::unique_ptr<Observation> observe(core::ApplicationFocusEventKind kind, Observer observer) override;

    // Hands an event to the observers of its kind, as the watcher thread does.
    void report(const core::ApplicationFocusEvent& event);

private:
    struct Entry;
    class Registration;
    struct Registry {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };

    const std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
    RunningApplications running_;
    std::unique_ptr<platform::X11EventSource> source_;
};

}  // namespace zentavo::platform
