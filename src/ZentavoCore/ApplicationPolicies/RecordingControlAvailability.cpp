/*
 * Derives the four control flags from the recording phase. They start out false, so each case sets
 * only what it allows, and the two closing phases allow nothing.
 */
#include "ZentavoCore/ApplicationPolicies/RecordingControlAvailability.h"

namespace zentavo::core {

RecordingControlAvailability::RecordingControlAvailability(RecordingPhase phase, bool fixedDisplayRecoveryPending) {
    switch (phase) {
    case RecordingPhase::idle:
    case RecordingPhase::completed:
    case RecordingPhase::failed:
        canStart = true;
        break;
    case RecordingPhase::preparing:
    case RecordingPhase::switchingDisplay:
        canStop = true;
        break;
    case RecordingPhase::recording:
        canPause = true;
        canStop = true;
        break;
    case RecordingPhase::paused:
        // With a recovery pending, a paused session offers stop alone.
        canResume = !fixedDisplayRecoveryPending;
        canStop = true;
        break;
    case RecordingPhase::stopping:
    case RecordingPhase::finalizing:
        break;
    }
}

}  // namespace zentavo::core
