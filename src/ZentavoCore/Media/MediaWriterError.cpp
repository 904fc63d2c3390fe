/*
 * Builds the text of a writer failure in two degrees of detail. message() visits the stored case
 * and may show the temporary path or the encoder's own words, while audienceMessage() shortens the
 * cases that carry such text and hands the rest to message().
 */
#include "ZentavoCore/Media/MediaWriterError.h"

namespace zentavo::core {

namespace {
// std::visit needs an overload for each alternative of Case, so a case added to the variant
// without one here does not compile.
struct DescribeWriterError {
    std::string operator()(const MediaWriterError::CannotStart& e) const {
        return "The MP4 writer could not start: " + e.text;
    }
    std::string operator()(const MediaWriterError::AudioBackpressureExceeded& e) const {
        return "The audio writer could not preserve continuity under backpressure (" +
               std::to_string(e.pendingBuffers) + " pending buffers).";
    }
    std::string operator()(const MediaWriterError::AppendFailed& e) const {
        return "Could not append " + e.track + ": " + e.underlying;
    }
    std::string operator()(const MediaWriterError::FinalizationFailed& e) const {
        return "Could not finalize the recording. Recoverable data remains at " + e.temporaryURL.string() + ". " +
               e.underlying;
    }
    std::string operator()(const MediaWriterError::CannotAddVideoInput&) const {
        return "The MP4 writer rejected the video track configuration.";
    }
    std::string operator()(const MediaWriterError::CannotAddAudioInput&) const {
        return "The MP4 writer rejected the mixed audio track configuration.";
    }
    std::string operator()(const MediaWriterError::NoVideoFrames&) const {
        return "No complete video frames were received, so there is no recording to finalize.";
    }
};
}  // namespace

std::string MediaWriterError::message() const { return std::visit(DescribeWriterError{}, case_); }

// Nothing forces a new case to be handled here: it falls through to the full message(), so a case
// holding a path or outside text needs its own branch. The track stays because the writer passes
// its own label: "video frame" with any underlying error gives "Could not append video frame."
std::string MediaWriterError::audienceMessage() const {
    if (std::holds_alternative<CannotStart>(case_)) return "The MP4 writer could not start.";
    if (const auto* failed = std::get_if<AppendFailed>(&case_)) return "Could not append " + failed->track + ".";
    if (std::holds_alternative<FinalizationFailed>(case_)) return "Could not finalize the recording.";
    // The other cases are fixed texts.
    return message();
}

}  // namespace zentavo::core
