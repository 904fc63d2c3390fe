#pragma once

#include "ZentavoCore/Coordinator/RecordingCoordinating.h"
#include "ZentavoCore/Recording/PermissionStatus.h"

#include <memory>

namespace zentavo::app {

// The recording coordinator over the production capture engine, displays, pointer,
// permissions, output files, state machine, diagnostics, discovery and watermark service.
// `permissions` is asked on the GUI thread when a session starts, so it must answer at once.
[[nodiscard]] std::shared_ptr<core::RecordingCoordinating> makeDefaultCoordinator(
    std::shared_ptr<core::PermissionChecking> permissions);

}  // namespace zentavo::app
