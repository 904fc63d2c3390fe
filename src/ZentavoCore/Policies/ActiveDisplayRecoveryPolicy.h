#pragma once

#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace zentavo::core {

// What a display poll does about the captured display: nothing while it is connected; else
// fall back to another display (following modes), ask the user for a replacement (fixed
// display), or show that no display is left.
struct ActiveDisplayRecoveryPolicy {
    struct Unchanged {
        bool operator==(const Unchanged&) const = default;
    };
    struct FollowFallback {
        DisplayDescriptor display;
        bool operator==(const FollowFallback&) const = default;
    };
    struct FixedSelection {
        DisplayDescriptor suggested;
        std::vector<DisplayDescriptor> available;
        bool operator==(const FixedSelection&) const = default;
    };
    struct NoDisplay {
        bool operator==(const NoDisplay&) const = default;
    };
    using Decision = std::variant<Unchanged, FollowFallback, FixedSelection, NoDisplay>;

    // The candidate is the display under the pointer, else the first main one, else the first;
    // always taken from `displays`.
    [[nodiscard]] static Decision decision(RecordingSettings::SourceMode sourceMode,
                                           std::optional<std::uint32_t> activeDisplayID,
                                           const std::vector<DisplayDescriptor>& displays,
                                           const std::optional<DisplayDescriptor>& cursorDisplay);
};

}  // namespace zentavo::core
