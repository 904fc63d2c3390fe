/*
 * Maps the stored error case to a fixed English sentence.
 */
#include "ZentavoCore/Media/MediaPipelineError.h"

namespace zentavo::core {

std::string MediaPipelineError::message() const {
    switch (case_) {
    case Case::invalidSyntheticTimestamp:
        return "Could not establish a valid video timeline for generated privacy content.";
    case Case::noSourceFrames:
        return "No permitted video content was recorded, so no recording was created.";
    }
    // Reached only if case_ holds no named enumerator; the message is then empty.
    return {};
}

}  // namespace zentavo::core
