#pragma once

#include "ZentavoCore/Settings/RecordingState.h"

namespace zentavo::core {

// Which session controls a surface offers in a phase.
struct RecordingControlAvailability {
    bool canStart = false;
    bool canPause = false;
    bool canResume = false;
    bool canStop = false;

    RecordingControlAvailability() = default;
    RecordingControlAvailability(bool start, bool pause, bool resume, bool stop)
        : canStart(start), canPause(pause), canResume(resume), canStop(stop) {}
    // A paused session waiting for a replacement display can be stopped but not resumed.
    RecordingControlAvailability(RecordingPhase phase, bool fixedDisplayRecoveryPending);

    friend bool operator==(const RecordingControlAvailability&, const RecordingControlAvailability&) = default;
};

}  // namespace zentavo::core
