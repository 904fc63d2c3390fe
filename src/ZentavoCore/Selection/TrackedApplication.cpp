/*
 * Builds a tracked application from its parts, moving the identity and name in and holding the
 * window count at 0 or more; the fields are public, so a count assigned later is not held there.
 */
#include "ZentavoCore/Selection/TrackedApplication.h"

#include <algorithm>
#include <utility>

namespace zentavo::core {

TrackedApplication::TrackedApplication(ApplicationIdentity applicationIdentity,
                                       std::string applicationName,
                                       std::optional<std::int32_t> processID, bool running,
                                       std::int64_t windowCount, bool backgroundOnly, bool helper)
    : identity(std::move(applicationIdentity)),
      name(std::move(applicationName)),
      processIdentifier(processID),
      isRunning(running),
      visibleWindowCount(std::max<std::int64_t>(windowCount, 0)),
      isBackgroundOnly(backgroundOnly),
      isHelper(helper) {}

}  // namespace zentavo::core
