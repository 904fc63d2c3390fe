#pragma once

#include "ZentavoCore/Policies/ActiveCaptureContentState.h"
#include "ZentavoCore/Selection/CaptureLockState.h"
#include "ZentavoCore/Settings/RecordingSettings.h"
#include "ZentavoCore/Settings/RecordingState.h"

#include <optional>

namespace zentavo::core {

// When Capture Lock exists and when it may be engaged or released.
struct CaptureLockPresentationPolicy {
    CaptureLockPresentationPolicy() = delete;
    [[nodiscard]] static bool isSupported(SourceMode sourceMode);
    [[nodiscard]] static bool shouldPresent(SourceMode sourceMode, RecordingPhase phase);
    [[nodiscard]] static bool canToggle(SourceMode sourceMode, RecordingPhase phase);
    // Releasing a held lock is always allowed; engaging needs permitted content on screen.
    [[nodiscard]] static bool canToggle(SourceMode sourceMode, RecordingPhase phase, const CaptureLockState& lockState,
                                        const std::optional<ActiveCaptureContentState>& activeContentState);
};

}  // namespace zentavo::core
