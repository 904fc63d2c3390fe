#pragma once

#include "ZentavoCore/Settings/RecordingState.h"

namespace zentavo::core {

// The session overlay is up from the first recorded frame until the file is saved.
struct OverlayVisibilityPolicy {
    OverlayVisibilityPolicy() = delete;
    [[nodiscard]] static constexpr bool shouldShow(RecordingPhase phase) {
        using enum RecordingPhase;
        return phase == recording || phase == paused || phase == switchingDisplay || phase == stopping ||
               phase == finalizing;
    }
    [[nodiscard]] static constexpr bool shouldPresent(RecordingPhase phase) { return shouldShow(phase); }
};

}  // namespace zentavo::core
