#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "ZentavoCore/Discovery/ApplicationDiscovering.h"
#include "ZentavoCore/Discovery/ApplicationDiscoverySource.h"
#include "ZentavoCore/Discovery/ApplicationProcessIdentity.h"
#include "ZentavoCore/Discovery/CaptureWindowDisplayResolver.h"

#include <memory>

namespace zentavo::core {

// Application discovery over the system's readings; an actor, so its operations run one at a
// time. Nothing is cached: every call reads fresh content. The activation policies are read on
// the main actor, the content on a worker thread while the actor is free.
class ScreenCaptureApplicationDiscovery final : public Actor, public ApplicationDiscovering {
public:
    // This process as the recorder.
    explicit ScreenCaptureApplicationDiscovery(std::shared_ptr<ApplicationDiscoverySource> source);
    ScreenCaptureApplicationDiscovery(std::shared_ptr<ApplicationDiscoverySource> source,
                                      ApplicationProcessIdentity currentProcess);

    [[nodiscard]] const ApplicationProcessIdentity& currentProcess() const noexcept { return currentProcess_; }

    asio::awaitable<std::vector<TrackedApplication>> discoverApplications(bool showApplicationsWithoutWindows) override;
    asio::awaitable<std::optional<ApplicationCaptureSnapshot>> captureSnapshot(
        ApplicationIdentity identity, std::optional<std::int32_t> preferredProcessIdentifier,
        std::optional<std::uint32_t> pointerDisplayID, std::optional<std::uint32_t> mainDisplayID) override;
    asio::awaitable<std::optional<SelectedWindowCaptureSnapshot>> captureWindowSnapshot(
        SelectedWindowReference reference, std::optional<std::uint32_t> pointerDisplayID,
        std::optional<std::uint32_t> mainDisplayID) override;

private:
    const std::shared_ptr<ApplicationDiscoverySource> source_;
    const ApplicationProcessIdentity currentProcess_;
    const CaptureWindowDisplayResolver displayResolver_{};
};

}  // namespace zentavo::core
