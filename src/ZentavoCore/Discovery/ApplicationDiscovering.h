#pragma once

#include "ZentavoCore/Discovery/ApplicationCaptureSnapshot.h"
#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Discovery/SelectedWindowCaptureSnapshot.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace zentavo::core {

// Which applications can be captured, and which process and windows stand for one of them now.
// Every operation may throw the platform's failure to read the screen's content.
class ApplicationDiscovering {
public:
    virtual ~ApplicationDiscovering() = default;

    virtual asio::awaitable<std::vector<TrackedApplication>> discoverApplications(bool showApplicationsWithoutWindows) = 0;

    virtual asio::awaitable<std::optional<ApplicationCaptureSnapshot>> captureSnapshot(
        ApplicationIdentity identity, std::optional<std::int32_t> preferredProcessIdentifier,
        std::optional<std::uint32_t> pointerDisplayID, std::optional<std::uint32_t> mainDisplayID) = 0;

    // A discovery that serves only applications never finds a selected window.
    virtual asio::awaitable<std::optional<SelectedWindowCaptureSnapshot>> captureWindowSnapshot(
        SelectedWindowReference reference, std::optional<std::uint32_t> pointerDisplayID,
        std::optional<std::uint32_t> mainDisplayID);

protected:
    ApplicationDiscovering() = default;
    ApplicationDiscovering(const ApplicationDiscovering&) = default;
    ApplicationDiscovering& operator=(const ApplicationDiscovering&) = default;
};

}  // namespace zentavo::core
