#pragma once

#include "ZentavoCore/Recording/PermissionManager.h"

namespace zentavo::platform {

// The permission manager's questions answered by this desktop: the display is granted when the X
// server on $DISPLAY opens; the microphones are the sound server's recording sources.
[[nodiscard]] core::PermissionManager::Probes systemPermissionProbes();

}  // namespace zentavo::platform
