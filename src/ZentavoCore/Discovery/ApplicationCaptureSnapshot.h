#pragma once

#include "ZentavoCore/Discovery/ApplicationWindowSnapshot.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zentavo::core {

// The process that stands for an application now, with its visible windows front to back.
struct ApplicationCaptureSnapshot {
    TrackedApplication application;
    std::vector<ApplicationWindowSnapshot> visibleWindows;
    std::optional<std::uint32_t> frontmostWindowID;  // the first visible window
    std::optional<std::uint32_t> activeDisplayID;    // the display of that window

    [[nodiscard]] bool hasVisibleWindows() const { return !visibleWindows.empty(); }

    friend bool operator==(const ApplicationCaptureSnapshot&, const ApplicationCaptureSnapshot&) = default;
};

}  // namespace zentavo::core
