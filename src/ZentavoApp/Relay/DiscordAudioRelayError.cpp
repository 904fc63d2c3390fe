#include "ZentavoApp/Relay/DiscordAudioRelayError.h"

namespace zentavo::app {

std::string DiscordAudioRelayError::message() const {
    switch (case_) {
    case Case::cannotStartPlayback:
        return "Zentavo could not start its Discord audio relay: " + detail_;
    case Case::cannotCreateSink:
        // Stands where the other platform mutes the playback locally: here the playback goes
        // into a sink of its own, which nothing plays on the speakers.
        return "Zentavo could not create its relay audio device: " + detail_;
    case Case::cannotCreateFormat:
        return "Zentavo could not create the 48 kHz Discord audio format.";
    }
    return {};
}

}  // namespace zentavo::app
