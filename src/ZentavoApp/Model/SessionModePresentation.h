#pragma once

#include "ZentavoCore/Coordinator/RecordingSessionMode.h"
#include "ZentavoCore/Settings/RecordingState.h"

#include <string>

namespace zentavo::app {

// The status title of a session, worded for what the session produces.
struct SessionModePresentation {
    core::RecordingSessionMode mode = core::RecordingSessionMode::record;
    [[nodiscard]] std::string statusTitle(core::RecordingPhase phase) const;
};

}  // namespace zentavo::app
