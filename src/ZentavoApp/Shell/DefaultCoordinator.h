#pragma once

#include "ZentavoCore/Coordinator/RecordingCoordinating.h"

#include <memory>

namespace zentavo::app {

// The recording coordinator over the production capture engine, displays, pointer,
// permissions, output files, state machine, diagnostics, discovery and watermark service.
[[nodiscard]] std::shared_ptr<core::RecordingCoordinating> makeDefaultCoordinator();

}  // namespace zentavo::app
