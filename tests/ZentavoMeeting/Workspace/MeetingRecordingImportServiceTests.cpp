/*
 * Tests that importing a recording makes a meeting draft from the file's facts, and that
 * unsuitable files are refused with the matching case. One scripted object plays both the file
 * inspector and the media prober, and the clock and identifiers are fixed, so each value in the
 * draft can be traced to its source. Nothing is read from disk.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Foundation/Concurrency/DrivenLoop.h"
#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Workspace/MeetingRecordingImportService.h"

namespace zentavo::meeting {

namespace meeting_recording_import_service_tests {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;

class ScriptedRecordingFacts final : public MeetingRecordingFileInspecting, public MeetingRecordingMediaProbing {
public:
    // Handed out anew on every inspection, so a test can change it between imports and the same
    // service sees the new facts.
    MeetingRecordingFileFacts facts{true, 4'096, "video/mp4", Date{1'700'000'000}};
    asio::awaitable<MeetingRecordingFileFacts> inspectFile(fs::path) override { co_return facts; }
    asio::awaitable<ContentDigest> contentDigest(fs::path) override { co_return fx::asset("x").digest(); }
    asio::awaitable<MeetingRecordingMediaFacts> probeMedia(fs::path) override {
        MeetingRecordingMediaFacts media{MediaTimestamp(90'000), MediaDimensions(1280, 720), 30.0,
                                         {RecordingAudioTrack{0, RecordingAudioRole::mixed, 2, 48'000}}, std::nullopt};
        co_return media;
    }
};

TEST(MeetingRecordingImportService, MakesADraftThatReferencesTheRecordingBesideIt) {
    auto facts = std::make_shared<ScriptedRecordingFacts>();
    // The clock's time differs from the file's date of 1,700,000,000, so a mix-up of the creation
    // and recording times would show.
    MeetingRecordingImportService service(
        facts, facts, [] { return Date{1'800'000'000}; }, [] { return MeetingBundleID("bundle-new"); },
        [] { return RecordingID("recording-new"); });
    DrivenLoop loop;
    // The path is split three ways: its folder becomes the asset root, the file name the relative
    // path, and the name without its ending the title.
    const MeetingRecordingDraft draft = loop.runToCompletion(service.importRecording("/recordings/Team sync.mp4"));
    EXPECT_EQ(draft.assetRootURL, fs::path("/recordings"));
    const MeetingBundle& bundle = draft.bundle;
    EXPECT_EQ(bundle.id, MeetingBundleID("bundle-new"));
    EXPECT_EQ(bundle.title, "Team sync");
    EXPECT_EQ(bundle.recording.id, RecordingID("recording-new"));
    EXPECT_EQ(bundle.recording.asset.relativePath(), "Team sync.mp4");
    EXPECT_EQ(bundle.recording.asset.byteCount(), 4'096);
    EXPECT_EQ(bundle.recording.duration, MediaTimestamp(90'000));
    EXPECT_EQ(bundle.recording.recordedAt, Date{1'700'000'000});  // the file's date when the container has none
    EXPECT_EQ(bundle.createdAt, Date{1'800'000'000});
    EXPECT_FALSE(bundle.transcript);
    EXPECT_TRUE(bundle.topics.empty());

    // Gives the case of a refusal, or nothing when the import succeeds. Errors of another type
    // pass through and fail the test.
    const auto refusal = [&](const fs::path& url) -> std::optional<MeetingRecordingImportError::Case> {
        try {
            (void)loop.runToCompletion(service.importRecording(url));
        } catch (const MeetingRecordingImportError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    };
    // The facts still describe a good file here, so the colon in the name is the sole ground for
    // refusal.
    EXPECT_EQ(refusal("/recordings/a:b.mp4"), MeetingRecordingImportError::Case::unsupportedName);
    facts->facts.byteCount = 0;
    EXPECT_EQ(refusal("/recordings/empty.mp4"), MeetingRecordingImportError::Case::emptyFile);
    // The byte count is still 0 from the case before, so this also shows that being no regular
    // file is reported ahead of being empty.
    facts->facts.isRegularFile = false;
    EXPECT_EQ(refusal("/recordings/folder.mp4"), MeetingRecordingImportError::Case::notAFile);
    EXPECT_EQ(MeetingRecordingImportError(MeetingRecordingImportError::Case::notAFile, "x.mp4").message(),
              "“x.mp4” is not a recording file.");
}

}  // namespace
}  // namespace meeting_recording_import_service_tests

}  // namespace zentavo::meeting
