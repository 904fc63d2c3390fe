/*
 * Maps a phase and the session's mode to a title, with separate wording only where saving and
 * sharing differ.
 */
#include "ZentavoApp/Model/SessionModePresentation.h"

namespace zentavo::app {

std::string SessionModePresentation::statusTitle(core::RecordingPhase phase) const {
    using core::RecordingPhase;
    using M = core::RecordingSessionMode;
    // The third text serves whichever mode is neither record nor liveShare.
    const auto byMode = [this](const char* record, const char* live, const char* both) -> std::string {
        return mode == M::record ? record : mode == M::liveShare ? live : both;
    };
    switch (phase) {
    case RecordingPhase::idle:
        return "Ready";
    case RecordingPhase::preparing:
        return byMode("Preparing Recording", "Preparing Live Share", "Preparing Recording & Live Share");
    case RecordingPhase::recording:
        return byMode("Recording", "Live Sharing", "Recording & Live Sharing");
    case RecordingPhase::paused:
        return "Paused";
    case RecordingPhase::switchingDisplay:
        return "Switching Display";
    case RecordingPhase::stopping:
        return byMode("Stopping", "Ending Share", "Ending Share");
    case RecordingPhase::finalizing:
        // A session that does both borrows the recording's wording here, because the file is what
        // is still being written; its stopping title above is the live share's.
        return byMode("Saving Recording", "Ending Share", "Saving Recording");
    case RecordingPhase::completed:
        return byMode("Saved", "Sharing Ended", "Saved \u00B7 Sharing Ended");
    case RecordingPhase::failed:
        return byMode("Recording Failed", "Live Share Failed", "Recording Failed");
    }
    // Reached only by a value outside the listed phases, which then reads like idle.
    return "Ready";
}

}  // namespace zentavo::app
