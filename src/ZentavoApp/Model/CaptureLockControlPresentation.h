#pragma once

#include "ZentavoCore/Selection/CaptureLockState.h"
#include "ZentavoCore/Settings/RecordingSettings.h"
#include "ZentavoCore/Settings/RecordingState.h"

#include <optional>
#include <string>

namespace zentavo::app {

// How the Capture Lock control reads on the status header, the menu and the overlay.
struct CaptureLockControlPresentation {
    bool isLocked = false;
    std::string statusText;
    std::string actionTitle;
    std::string compactActionTitle;
    std::string overlayTitle;
    std::string systemImage;
    std::string helpText;

    // Absent when the control does not exist for the mode, the phase or the lock state.
    [[nodiscard]] static std::optional<CaptureLockControlPresentation> make(const core::CaptureLockState& state,
                                                                             core::SourceMode sourceMode,
                                                                             core::RecordingPhase phase,
                                                                             const std::string& shortcutTitle);

    friend bool operator==(const CaptureLockControlPresentation&, const CaptureLockControlPresentation&) = default;
};

}  // namespace zentavo::app
