/*
 * Turns each checkpoint failure case into a fixed sentence that carries no detail of the identity
 * or response involved.
 */
#include "ZentavoMeeting/Workspace/MeetingTranscriptionCheckpointStoreError.h"

namespace zentavo::meeting {

std::string MeetingTranscriptionCheckpointStoreError::message() const {
    switch (case_) {
        case Case::invalidIdentity: return "The prepared audio checkpoint identity is invalid.";
        case Case::invalidResponse: return "The completed transcription part could not be validated for local recovery.";
        case Case::storageUnavailable: return "Zentavo could not access durable local transcription recovery storage.";
    }
    // Reached only if case_ holds a value outside the enumerators.
    return {};
}

}  // namespace zentavo::meeting
