#pragma once

#include "ZentavoCore/Selection/DisplayDescriptor.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zentavo::app {

// The pending choice of a replacement for a lost fixed display. Its identity is the lost
// display's ID; the recovery view changes only the chosen display.
struct FixedDisplayRecoveryContext {
    core::DisplayDescriptor disconnectedDisplay;
    std::vector<core::DisplayDescriptor> availableDisplays;
    std::optional<std::uint32_t> selectedDisplayID;

    [[nodiscard]] std::uint32_t id() const { return disconnectedDisplay.id; }
    friend bool operator==(const FixedDisplayRecoveryContext&, const FixedDisplayRecoveryContext&) = default;
};

}  // namespace zentavo::app
