/*
 * Builds the readable text for an audio pipeline failure. message() visits the stored variant, and
 * the overload for the active alternative returns a fixed sentence, with the status or text added
 * where that alternative carries one.
 */
#include "ZentavoCore/Media/AudioPipelineError.h"

namespace zentavo::core {

namespace {
// There is one overload per alternative and no generic fallback, so a new alternative in Case
// without its own overload here fails to compile instead of going out with a wrong message.
struct Describe {
    std::string operator()(const AudioPipelineError::CannotReadBufferList& e) const {
        // The status is printed as a signed decimal: -50 gives "Cannot read captured audio data
        // (-50)."
        return "Cannot read captured audio data (" + std::to_string(e.status) + ").";
    }
    std::string operator()(const AudioPipelineError::ConversionFailed& e) const {
        // The text is appended as it stands, with no closing full stop added, so it should read as
        // the end of the sentence.
        return "Audio conversion failed: " + e.text;
    }
    std::string operator()(const AudioPipelineError::CannotCreateBlockBuffer& e) const {
        return "Cannot create an audio block buffer (" + std::to_string(e.status) + ").";
    }
    std::string operator()(const AudioPipelineError::CannotCreateFormatDescription& e) const {
        return "Cannot create the mixed audio format (" + std::to_string(e.status) + ").";
    }
    std::string operator()(const AudioPipelineError::CannotCreateSampleBuffer& e) const {
        return "Cannot create a mixed audio sample buffer (" + std::to_string(e.status) + ").";
    }
    std::string operator()(const AudioPipelineError::MissingFormatDescription&) const {
        return "An audio sample is missing its format description.";
    }
    std::string operator()(const AudioPipelineError::UnsupportedInputFormat&) const {
        return "The captured audio format is not supported.";
    }
    std::string operator()(const AudioPipelineError::CannotCreateConverter&) const {
        return "Cannot create the 48 kHz stereo audio converter.";
    }
    std::string operator()(const AudioPipelineError::CannotAllocatePCMBuffer&) const {
        return "Cannot allocate an audio conversion buffer.";
    }
    std::string operator()(const AudioPipelineError::MalformedPCMBuffer&) const {
        return "The converted audio buffer has no floating-point channel data.";
    }
};
}  // namespace

std::string AudioPipelineError::message() const { return std::visit(Describe{}, case_); }

}  // namespace zentavo::core
