// The failure texts the live window shows a meeting: named from the error's case, with none of
// the paths or system texts the main window's message carries.
#include "ZentavoCore/Coordinator/LiveAudienceText.h"

#include "ZentavoCore/Coordinator/RecordingCoordinatorError.h"
#include "ZentavoCore/Media/MediaPipelineError.h"
#include "ZentavoCore/Media/MediaWriterError.h"
#include "ZentavoCore/Recording/OutputFileError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zentavo::core {
namespace {

// Runs a table of exceptions through liveAudienceText and compares each answer with the exact
// sentence a meeting may see. The errors are loaded with a home folder path and a system message
// wherever their case can carry one, so a text that merely forwarded its details would fail. The
// last rows cover errors outside the project's own types and a null pointer, which all get one
// general sentence.
TEST(LiveAudienceTextTest, NamesEachFailureWithoutItsPaths) {
    const std::filesystem::path kept = "/home/alice/.local/share/Zentavo/Incomplete/0F1E2D3C.mp4";
    const std::filesystem::path out = "/home/alice/Videos/Zentavo";
    // Holds both a slash and the user name, so passing it through unchanged trips the equality
    // check and both searches below.
    const std::string system = "filesystem error: cannot create directories: Permission denied [/home/alice/Videos]";
    // exception_ptr hides the concrete type, so one table can mix unrelated error classes, and an
    // empty one can stand for no error at all.
    struct Case {
        std::exception_ptr error;
        std::string expected;
    };
    // Of the details put into these errors, only the "mixed audio" label is expected back in a
    // text.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(OutputFileError::validationFailed(
             kept, "The finalized MP4's audio/video timing does not agree (video 0.000-7.733s, audio 0.000-5.970s)")),
         "Could not validate the finalized recording."},
        {std::make_exception_ptr(OutputFileError::temporaryFileMissing(kept)), "The temporary recording is missing."},
        {std::make_exception_ptr(OutputFileError::cannotCreateDirectory(out, system)), "Cannot create the recording folder."},
        {std::make_exception_ptr(OutputFileError::finalizationFailed(kept, out / "Recording.mp4", system)),
         "Could not move the recording into the output folder."},
        {std::make_exception_ptr(MediaWriterError(MediaWriterError::FinalizationFailed{kept, system})),
         "Could not finalize the recording."},
        {std::make_exception_ptr(MediaWriterError(MediaWriterError::CannotStart{"Could not open " + kept.string()})),
         "The MP4 writer could not start."},
        {std::make_exception_ptr(MediaWriterError(MediaWriterError::AppendFailed{"mixed audio", system})),
         "Could not append mixed audio."},
        {std::make_exception_ptr(MediaWriterError(MediaWriterError::NoVideoFrames{})),
         "No complete video frames were received, so there is no recording to finalize."},
        {std::make_exception_ptr(MediaPipelineError(MediaPipelineError::Case::noSourceFrames)),
         "No permitted video content was recorded, so no recording was created."},
        {std::make_exception_ptr(RecordingCoordinatorError::noDisplays()), "The X server did not report any active displays."},
        // Texts not known to be free of paths are not named at all.
        {std::make_exception_ptr(std::filesystem::filesystem_error(
             "cannot create directories", out, std::make_error_code(std::errc::permission_denied))),
         "Live sharing ended unexpectedly."},
        {std::make_exception_ptr(std::runtime_error(system)), "Live sharing ended unexpectedly."},
        {nullptr, "Live sharing ended unexpectedly."},
    };
    for (const Case& c : cases) {
        // All rows fail on the same lines below, so the trace tells which expected sentence was
        // being checked.
        SCOPED_TRACE(c.expected);
        const std::string text = liveAudienceText(c.error);
        EXPECT_EQ(text, c.expected);
        // The equality check would accept a path written into the table's own expected text; this
        // search and the next reject it there too.
        EXPECT_EQ(text.find('/'), std::string::npos);
        EXPECT_EQ(text.find("alice"), std::string::npos);
    }
}

}  // namespace
}  // namespace zentavo::core
