#pragma once

#include "ZentavoCore/Coordinator/RecordingCoordinating.h"
#include "ZentavoCore/Recording/PermissionStatus.h"

#include <memory>

namespace zentavo::platform {
class X11LeftBehindWatch;
}

namespace zentavo::app {

// The recording coordinator over the production capture engine, displays, pointer,
// permissions, output files, state machine, diagnostics, discovery and watermark service.
// `permissions` is asked on the GUI thread when a session starts, so it must answer at once.
// The capture streams consult `leftBehind`, the application's watch.
[[nodiscard]] std::shared_ptr<core::RecordingCoordinating> makeDefaultCoordinator(
    std::shared_ptr<core::PermissionChecking> permissions, std::shared_ptr<const platform::X11LeftBehindWatch> leftBehind);

}  // namespace zentavo::app
