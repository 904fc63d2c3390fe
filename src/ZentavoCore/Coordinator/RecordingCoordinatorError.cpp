/*
 * Supplies the user-facing text for each reason a start can fail. Five cases have fixed wording
 * here, while an invalid source configuration carries the sentence written where the problem was
 * found.
 */
#include "ZentavoCore/Coordinator/RecordingCoordinatorError.h"

#include <utility>

namespace zentavo::core {

RecordingCoordinatorError RecordingCoordinatorError::invalidSourceConfiguration(std::string text) {
    return RecordingCoordinatorError(Case::invalidSourceConfiguration, std::move(text));
}

std::string RecordingCoordinatorError::message() const {
    switch (case_) {
        // The one case whose text comes from the thrower; the other factories leave text_ empty.
        case Case::invalidSourceConfiguration: return text_;
        case Case::screenPermissionRequired:
            return "Screen Recording permission is required. Enable Zentavo in the X server's access control (xhost or "
                   "XAUTHORITY), then reopen the app.";
        case Case::microphonePermissionRequired:
            return "Microphone permission is required while microphone capture is enabled.";
        case Case::noDisplays: return "The X server did not report any active displays.";
        case Case::noInitialDisplay: return "Zentavo could not select an initial display.";
        case Case::liveOutputRequired: return "A live output destination is required for live sharing.";
    }
    // Reached only if case_ holds no listed enumerator. A case added without its own return above
    // would end here with an empty message.
    return {};
}

}  // namespace zentavo::core
