#pragma once

#include "ZentavoCore/Discovery/ApplicationWindowSnapshot.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

#include <cstdint>
#include <optional>

namespace zentavo::core {

// The window the user selected, found again: on screen or not, with its owner and display.
struct SelectedWindowCaptureSnapshot {
    TrackedApplication application;
    ApplicationWindowSnapshot window;
    std::optional<std::uint32_t> activeDisplayID;

    friend bool operator==(const SelectedWindowCaptureSnapshot&, const SelectedWindowCaptureSnapshot&) = default;
};

}  // namespace zentavo::core
