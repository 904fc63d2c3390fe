/*
 * Replaces the filter values with those of one transition snapshot, without the generation
 * comparison of the record functions, so an older snapshot overwrites newer values.
 */
#include "ZentavoCore/Capture/CaptureTransitionSnapshot.h"
#include "ZentavoCore/Recording/RecordingDiagnostics.h"

namespace zentavo::core {

void RecordingDiagnostics::setFilterTransitionSnapshot(const CaptureTransitionSnapshot& snapshot) {
    std::lock_guard lock(mutex_);
    value_.latestFilterGeneration = snapshot.latestSubmittedGeneration;
    value_.appliedFilterGeneration = snapshot.lastAppliedGeneration;
    value_.staleFilterRequestsDiscarded = snapshot.staleRequestCount;
    // Cleared first, so that a snapshot without a duration does not leave the previous one.
    value_.filterUpdateDurationSeconds.reset();
    if (snapshot.lastApplyDuration) {
        value_.filterUpdateDurationSeconds = nonNegativeSeconds(*snapshot.lastApplyDuration);
    }
}

}  // namespace zentavo::core
