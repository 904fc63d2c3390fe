#include "ZentavoApp/Model/AppModelParts.h"

#include <cmath>

namespace zentavo::app {

using core::RecordingPhase;

void SessionModel::resetElapsed() {
    elapsedTickedAt_ = std::chrono::steady_clock::now();
    if (elapsedSeconds_ == 0.0) return;
    elapsedSeconds_ = 0.0;
    Q_EMIT elapsedChanged();
}

void SessionModel::tickElapsed() {
    const auto now = std::chrono::steady_clock::now();
    const double since = std::chrono::duration<double>(now - elapsedTickedAt_).count();
    elapsedTickedAt_ = now;
    if (!mediaTimelineHasStarted_ ||
        (recordingState_.phase != RecordingPhase::recording && recordingState_.phase != RecordingPhase::switchingDisplay)) {
        return;
    }
    const double before = elapsedSeconds_;
    elapsedSeconds_ += since;
    // The views show whole seconds: they hear only of a change they would show.
    if (std::trunc(elapsedSeconds_) != std::trunc(before)) Q_EMIT elapsedChanged();
}

}  // namespace zentavo::app
