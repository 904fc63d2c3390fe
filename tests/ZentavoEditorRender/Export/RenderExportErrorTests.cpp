/*
 * Pins down how an export error turns into text and when two such errors are equal. Errors come
 * from factory functions: some take a payload, such as a path, a number or a reason with an
 * optional staged file, while plain takes a bare kind. The first test compares whole messages from
 * a table, and the second varies one part of an error at a time.
 */
#include "ZentavoEditorRender/Export/RenderExportError.h"

#include <gtest/gtest.h>

namespace zentavo::render {
namespace {

using Kind = RenderExportError::Kind;

TEST(RenderExportErrorTest, DescriptionsJoinFixedTextAndPayload) {
    // The needed memory is given in bytes and rounded up to whole MB of 1 << 20 bytes: 300 MB plus
    // one byte reads as 301. A staged path goes in parentheses before the final full stop, so a
    // reason that ends in a stop has it moved behind the parentheses.
    const struct {
        RenderExportError error;
        const char* message;
    } cases[] = {
        {RenderExportError::outputAlreadyExists("/tmp/out.mp4"), "The output already exists: /tmp/out.mp4."},
        {RenderExportError::outputDirectoryUnavailable("/nowhere"), "The output directory is unavailable: /nowhere."},
        {RenderExportError::invalidVideoBitRate(-5), "Invalid video bitrate: -5."},
        {RenderExportError::unsupportedOutputType(RenderOutputContainer::mov), "The export session does not support mov."},
        {RenderExportError::exportFailed("disk full", std::nullopt), "Export failed: disk full."},
        {RenderExportError::exportFailed("disk full", "/tmp/.out.mp4.zentavo-stage-1.mp4"),
         "Export failed: disk full (staged at /tmp/.out.mp4.zentavo-stage-1.mp4)."},
        // A reason that is a sentence of its own keeps one full stop.
        {RenderExportError::exportFailed("clip.mp4 cannot be decoded.", std::nullopt),
         "Export failed: clip.mp4 cannot be decoded."},
        {RenderExportError::exportFailed("clip.mp4 cannot be decoded.", "/tmp/s.mp4"),
         "Export failed: clip.mp4 cannot be decoded (staged at /tmp/s.mp4)."},
        {RenderExportError::validationFailed("no video track", "/tmp/s.mov"),
         "Export validation failed: no video track (staged at /tmp/s.mov)."},
        {RenderExportError::couldNotPublishOutput("/tmp/out.m4a"),
         "The validated export could not be published to /tmp/out.m4a."},
        {RenderExportError::plain(Kind::invalidSelectedRange), "The selected export range is outside the timeline."},
        {RenderExportError::plain(Kind::incompatibleContainer),
         "The requested container is incompatible with the selected export mode."},
        {RenderExportError::plain(Kind::audioOnlyRequiresAudio), "Audio-only export requires at least one audio layer."},
        {RenderExportError::plain(Kind::videoExportRequiresVideo), "Video export requires at least one video layer."},
        {RenderExportError::plain(Kind::operationAlreadyStarted),
         "This export operation has already been started. Create a new operation for each export."},
        {RenderExportError::plain(Kind::noCompatibleExportPreset),
         "No compatible FFmpeg export preset is available."},
        {RenderExportError::memoryBudgetExceeded((300LL << 20) + 1, 256LL << 20),
         "The export needs about 301 MB of memory, more than its budget of 256 MB."},
        {RenderExportError::tooManySourceFiles(600, 256),
         "The export would read 600 different source files; one export may read at most 256."},
    };
    // EXPECT_EQ carries on after a mismatch, so one run shows all the texts that differ.
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

TEST(RenderExportErrorTest, EqualityCoversThePayload) {
    EXPECT_EQ(RenderExportError::exportFailed("x", std::nullopt), RenderExportError::exportFailed("x", std::nullopt));
    // Kind and reason are the same here; the staged path alone makes the two differ.
    EXPECT_NE(RenderExportError::exportFailed("x", std::nullopt), RenderExportError::exportFailed("x", "/tmp/s.mp4"));
    // The payload is the same here, so the kind has to take part in the comparison.
    EXPECT_NE(RenderExportError::exportFailed("x", std::nullopt), RenderExportError::validationFailed("x", std::nullopt));
    EXPECT_NE(RenderExportError::invalidVideoBitRate(1), RenderExportError::invalidVideoBitRate(2));
}

}  // namespace
}  // namespace zentavo::render
