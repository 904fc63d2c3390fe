#pragma once

#include "ZentavoCore/Capture/WorkspaceApplicationLifecycle.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentavo::platform {
class X11EventSource;
}
namespace zentavo::core {
class SystemApplicationDiscoverySource;
}

namespace zentavo::app {

// Launches and terminations of applications on the X server, for the capture engine's
// protected-sample guard: observers run on the watcher's thread as the changes happen.
class SystemWorkspaceLifecycle final : public core::WorkspaceApplicationLifecycle {
public:
    explicit SystemWorkspaceLifecycle(std::shared_ptr<core::SystemApplicationDiscoverySource> source);
    ~SystemWorkspaceLifecycle() override;

    std::vector<core::TrackedApplication> runningApplications() override;
    std::unique_ptr<Observation> observe(core::ApplicationFocusEventKind kind, Observer observer) override;

private:
    struct Registry;
    class Registration;
    std::shared_ptr<core::SystemApplicationDiscoverySource> source_;
    std::shared_ptr<Registry> registry_;
    std::unique_ptr<platform::X11EventSource> events_;
};

}  // namespace zentavo::app
