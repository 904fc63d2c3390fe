/*
 * Decides whether a candidate process is the recorder itself, by process ID first and bundle
 * identifier second.
 */
#include "ZentavoCore/Selection/CurrentProcessExclusionPolicy.h"

namespace zentavo::core {

bool CurrentProcessExclusionPolicy::shouldExclude(const ApplicationProcessIdentity& candidate,
                                                  const ApplicationProcessIdentity& currentProcess,
                                                  bool includeRecorderWindows) {
    if (includeRecorderWindows) {
        return false;
    }
    // IDs that are absent or below 1 never match, so two processes both reporting 0 are not taken
    // for the same one. Differing IDs still fall through to the bundle check.
    if (candidate.processID && currentProcess.processID && *candidate.processID >= 1 &&
        *currentProcess.processID >= 1 && *candidate.processID == *currentProcess.processID) {
        return true;
    }
    return candidate.bundleIdentifier && currentProcess.bundleIdentifier &&
           !candidate.bundleIdentifier->empty() && !currentProcess.bundleIdentifier->empty() &&
           *candidate.bundleIdentifier == *currentProcess.bundleIdentifier;
}

}  // namespace zentavo::core
