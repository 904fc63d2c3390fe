#pragma once

#include "ZentavoCore/Discovery/ApplicationProcessIdentity.h"

namespace zentavo::core {

// Keeps the recorder out of its own application and window lists, and so out of its own
// recordings, unless the user asked for the recorder's windows.
struct CurrentProcessExclusionPolicy {
    CurrentProcessExclusionPolicy() = delete;

    // True when the candidate is the recorder: the same valid process ID, or the same non-empty
    // bundle identifier (exact text, so another running instance is left out too).
    [[nodiscard]] static bool shouldExclude(const ApplicationProcessIdentity& candidate,
                                            const ApplicationProcessIdentity& currentProcess,
                                            bool includeRecorderWindows);
};

}  // namespace zentavo::core
