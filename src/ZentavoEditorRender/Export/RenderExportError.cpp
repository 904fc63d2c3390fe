/*
 * Builds the errors an export reports and puts them into words. Each factory pairs a kind with the
 * payload alternative that message() later takes out of the variant for that kind, so the two
 * sides must change together: std::get throws std::bad_variant_access on a mismatch. The
 * constructor is private, which leaves the factories as the way to make a new pairing.
 */
#include "ZentavoEditorRender/Export/RenderExportError.h"

#include <string_view>

namespace zentavo::render {

RenderExportError RenderExportError::outputAlreadyExists(std::filesystem::path output) {
    return {Kind::outputAlreadyExists, std::move(output)};
}

// The export operation passes "." here when the output has no parent path, so that is what the
// text then names.
RenderExportError RenderExportError::outputDirectoryUnavailable(std::filesystem::path directory) {
    return {Kind::outputDirectoryUnavailable, std::move(directory)};
}

RenderExportError RenderExportError::invalidVideoBitRate(std::int64_t bitRate) {
    return {Kind::invalidVideoBitRate, bitRate};
}

RenderExportError RenderExportError::unsupportedOutputType(RenderOutputContainer container) {
    return {Kind::unsupportedOutputType, container};
}

// A staged path means a file was kept on disk. The operation passes none when its policy deletes
// the file or when there was no file to keep.
RenderExportError RenderExportError::exportFailed(std::string message,
                                                  std::optional<std::filesystem::path> stagedOutput) {
    return {Kind::exportFailed, Failure{std::move(message), std::move(stagedOutput)}};
}

RenderExportError RenderExportError::validationFailed(std::string message,
                                                      std::optional<std::filesystem::path> stagedOutput) {
    return {Kind::validationFailed, Failure{std::move(message), std::move(stagedOutput)}};
}

// Carries the output path alone; a staging file kept after a failed publication is not named.
RenderExportError RenderExportError::couldNotPublishOutput(std::filesystem::path output) {
    return {Kind::couldNotPublishOutput, std::move(output)};
}

// Both arguments are byte counts of the same type, so swapping them would compile and reverse the
// message.
RenderExportError RenderExportError::memoryBudgetExceeded(std::int64_t needed, std::int64_t budget) {
    return {Kind::memoryBudgetExceeded, MemoryUse{needed, budget}};
}

RenderExportError RenderExportError::tooManySourceFiles(std::int64_t files, std::int64_t maximum) {
    return {Kind::tooManySourceFiles, FileCount{files, maximum}};
}

// Only for kinds whose case in message() reads no payload; a kind such as exportFailed made here
// would throw once its text is asked for.
RenderExportError RenderExportError::plain(Kind kind) { return {kind, std::monostate{}}; }

namespace {

std::string failureText(std::string_view lead, const RenderExportError::Failure& failure) {
    // The failure's own text is often a sentence: its full stop gives way to the one closing this.
    std::string_view reason = failure.message;
    // Shortens the view, not the stored message, so comparing errors is unaffected. An empty
    // message skips this. "Disk full." staged at /tmp/a.mp4 ends as "Disk full (staged at
    // /tmp/a.mp4)."
    if (reason.ends_with('.')) reason.remove_suffix(1);
    std::string text = std::string(lead) + std::string(reason);
    if (failure.stagedOutput) text += " (staged at " + failure.stagedOutput->string() + ")";
    return text + ".";
}

}  // namespace

std::string RenderExportError::message() const {
    // A lambda, so the path is taken out only in the cases that hold one; reading it up front
    // would throw for every other kind.
    const auto path = [this] { return std::get<std::filesystem::path>(payload_).string(); };
    switch (kind_) {
        case Kind::outputAlreadyExists: return "The output already exists: " + path() + ".";
        case Kind::outputDirectoryUnavailable: return "The output directory is unavailable: " + path() + ".";
        case Kind::invalidVideoBitRate:
            return "Invalid video bitrate: " + std::to_string(std::get<std::int64_t>(payload_)) + ".";
        case Kind::unsupportedOutputType:
            return "The export session does not support " +
                   std::string(storedValue(std::get<RenderOutputContainer>(payload_))) + ".";
        case Kind::exportFailed: return failureText("Export failed: ", std::get<Failure>(payload_));
        case Kind::validationFailed: return failureText("Export validation failed: ", std::get<Failure>(payload_));
        case Kind::couldNotPublishOutput:
            return "The validated export could not be published to " + path() + ".";
        case Kind::invalidSelectedRange: return "The selected export range is outside the timeline.";
        case Kind::incompatibleContainer:
            return "The requested container is incompatible with the selected export mode.";
        case Kind::audioOnlyRequiresAudio: return "Audio-only export requires at least one audio layer.";
        case Kind::videoExportRequiresVideo: return "Video export requires at least one video layer.";
        case Kind::operationAlreadyStarted:
            return "This export operation has already been started. Create a new operation for each export.";
        case Kind::noCompatibleExportPreset: return "No compatible FFmpeg export preset is available.";
        case Kind::memoryBudgetExceeded: {
            // Whole mebibytes, rounded up, so a figure just over the budget never reads as equal to it.
            const auto mebibytes = [](std::int64_t bytes) { return std::to_string((bytes + (1LL << 20) - 1) >> 20); };
            const auto& use = std::get<MemoryUse>(payload_);
            // With a budget of 1073741824 bytes (1024 MB), a need one byte larger is shown as 1025
            // MB.
            return "The export needs about " + mebibytes(use.needed) + " MB of memory, more than its budget of " +
                   mebibytes(use.budget) + " MB.";
        }
        case Kind::tooManySourceFiles: {
            const auto& count = std::get<FileCount>(payload_);
            return "The export would read " + std::to_string(count.files) +
                   " different source files; one export may read at most " + std::to_string(count.maximum) + ".";
        }
    }
    // No listed kind gets here; the empty text covers a value outside the enumeration.
    return {};
}

}  // namespace zentavo::render
