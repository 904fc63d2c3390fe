/*
 * Decides in order of precedence, returning at the first answer: no display at all, the active
 * display still listed, and last a replacement whose form depends on the source mode.
 */
#include "ZentavoCore/Policies/ActiveDisplayRecoveryPolicy.h"

namespace zentavo::core {

ActiveDisplayRecoveryPolicy::Decision ActiveDisplayRecoveryPolicy::decision(
    RecordingSettings::SourceMode sourceMode, std::optional<std::uint32_t> activeDisplayID,
    const std::vector<DisplayDescriptor>& displays, const std::optional<DisplayDescriptor>& cursorDisplay) {
    // Has to come first: displays.front() below needs a list with at least one entry.
    if (displays.empty()) return NoDisplay{};
    // Without an active ID there is nothing to keep, so a candidate is chosen as if the display
    // had been lost.
    if (activeDisplayID) {
        for (const auto& display : displays) {
            if (display.id == *activeDisplayID) return Unchanged{};
        }
    }
    // Points into `displays`, so it is valid only during this call; the returned decision holds a
    // copy.
    const DisplayDescriptor* candidate = nullptr;
    if (cursorDisplay) {
        for (const auto& display : displays) {
            // Matched by ID, so a pointer display that is no longer listed is passed over. With
            // displays 1 and 2 (main) and the pointer on 3, the candidate is 2.
            if (display.id == cursorDisplay->id) {
                candidate = &display;
                break;
            }
        }
    }
    if (candidate == nullptr) {
        for (const auto& display : displays) {
            if (display.isMain) {
                candidate = &display;
                break;
            }
        }
    }
    if (candidate == nullptr) candidate = &displays.front();
    if (sourceMode == RecordingSettings::SourceMode::fixedDisplay) return FixedSelection{*candidate, displays};
    return FollowFallback{*candidate};
}

}  // namespace zentavo::core
