#pragma once

#include "ZentavoCore/Discovery/ApplicationFocusEventBroadcast.h"
#include "ZentavoCore/Discovery/ApplicationFocusProviding.h"

#include <memory>
#include <string>

namespace zentavo::platform {
class X11EventSource;
struct X11Application;
struct X11ApplicationEvent;
}  // namespace zentavo::platform

namespace zentavo::platform {

// Application focus on the X server: activations from the active window, launches from the
// first window of a new process, terminations from the process's exit. Events are published
// on the watcher's thread as they happen. Destroying the tracker ends every open stream.
class WorkspaceApplicationFocusTracker final : public core::ApplicationFocusProviding {
public:
    WorkspaceApplicationFocusTracker();  // $DISPLAY
    // Without a reachable server the fault is logged and the tracker knows no frontmost
    // application and publishes nothing.
    explicit WorkspaceApplicationFocusTracker(const std::string& displayName);
    ~WorkspaceApplicationFocusTracker() override;
    WorkspaceApplicationFocusTracker(const WorkspaceApplicationFocusTracker&) = delete;
    WorkspaceApplicationFocusTracker& operator=(const WorkspaceApplicationFocusTracker&) = delete;

    [[nodiscard]] std::optional<core::TrackedApplication> currentFrontmostApplication() override;
    [[nodiscard]] AsyncStream<core::ApplicationFocusEvent> events() override;

    // How focus tracking describes an application. Unlike discovery, the name is used as the
    // system gives it (untrimmed, "Unknown Application" only when empty), a helper is any name
    // containing "helper", and no window count is taken.
    [[nodiscard]] static core::TrackedApplication trackedApplication(const platform::X11Application& application, bool isRunning);
    // The event for one platform change, stamped now.
    [[nodiscard]] static core::ApplicationFocusEvent focusEvent(const platform::X11ApplicationEvent& event);

private:
    std::shared_ptr<core::ApplicationFocusEventBroadcast> eventBroadcast_;
    std::unique_ptr<platform::X11EventSource> source_;
};

}  // namespace zentavo::platform
