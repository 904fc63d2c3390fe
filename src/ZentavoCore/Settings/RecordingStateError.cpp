/*
 * Words a refused transition with the stored names of both phases, as in "Illegal recording state
 * transition from idle to paused."
 */
#include "ZentavoCore/Settings/RecordingStateError.h"

namespace zentavo::core {

std::string RecordingStateError::message() const {
    std::string text = "Illegal recording state transition from ";
    text += zentavo::storedValue(transition_.from);
    text += " to ";
    text += zentavo::storedValue(transition_.to);
    text += ".";
    return text;
}

}  // namespace zentavo::core
