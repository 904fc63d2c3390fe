/*
 * Exercises the temporary folder, the cancellable export and the progress relay that support
 * preparing a transcription. The folder tests use the real file system and check who may still
 * delete a path after cleanup. The relay tests feed in updates for single parts and compare the
 * merged reports, in order, with a fixed list.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "ZentavoMeeting/Workspace/CancellableMeetingAudioExportSession.h"
#include "ZentavoMeeting/Workspace/MeetingTranscriptionProgressRelay.h"
#include "ZentavoMeeting/Workspace/MeetingTranscriptionTemporaryStorage.h"

namespace zentavo::meeting {

namespace transcription_preparation_support_tests {
namespace {

namespace fs = std::filesystem;

void fill(const fs::path& folder) {
    fs::create_directories(folder / "parts");
    std::ofstream(folder / "parts" / "part-1.m4a") << "audio";
}

TEST(MeetingTranscriptionTemporaryStorage, RemovesItsFolderExactlyOnce) {
    auto storage = MeetingTranscriptionTemporaryStorage::create();
    const fs::path root = storage->rootURL();
    struct stat attributes {};
    ASSERT_EQ(::stat(root.c_str(), &attributes), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so the folder must have owner access
    // and no other mode bit.
    EXPECT_EQ(attributes.st_mode & 07777, 0700u);
    fill(root);

    // Two threads race to clean up the same storage. Once both calls have returned the folder must
    // be gone, whichever thread did the work.
    std::thread other([&] { storage->cleanup(); });
    storage->cleanup();
    other.join();
    EXPECT_FALSE(fs::exists(root));

    fill(root);  // a later folder of the same name is no longer the storage's
    storage->cleanup();
    // Destruction is a further chance to delete, so it has to respect the earlier cleanup as well
    // and leave the new folder alone.
    storage.reset();
    EXPECT_TRUE(fs::exists(root / "parts" / "part-1.m4a"));
    fs::remove_all(root);
}

TEST(MeetingTranscriptionTemporaryStorage, ReleaseCleansAndAMissingFolderIsNoError) {
    // The temporary storage lives until the end of this statement. The path is copied out first,
    // so it can still be checked afterwards.
    const fs::path root = MeetingTranscriptionTemporaryStorage::create()->rootURL();  // released at once
    EXPECT_FALSE(fs::exists(root));

    MeetingTranscriptionTemporaryStorage gone(root);
    EXPECT_NO_THROW(gone.cleanup());
}

TEST(CancellableMeetingAudioExportSession, CancelReachesTheExportToken) {
    CancellableMeetingAudioExportSession session;
    // The token is taken before the cancel, which shows that a token already handed to an export
    // sees a later request.
    const auto token = session.token();
    EXPECT_FALSE(token.stop_requested());
    session.cancel();
    EXPECT_TRUE(token.stop_requested());
    EXPECT_TRUE(session.isCancelled());
}

// Equality compares the doubles exactly. That works here because the expected fractions are
// multiples of one eighth, which binary floating point holds without rounding.
struct Report {
    double fraction;
    std::int64_t completed;
    std::optional<std::string> message;
    bool operator==(const Report&) const = default;
};

TEST(MeetingTranscriptionProgressRelay, FoldsPartsIntoOneForwardOnlyProgress) {
    using Source = MeetingTranscriptionPartCompletionSource;
    std::vector<Report> reports;
    MeetingTranscriptionProgressRelay relay(4, ProcessingJobID("job-1"), [&](const MeetingProcessingProgress& p) {
        EXPECT_EQ(p.jobID, ProcessingJobID("job-1"));
        EXPECT_EQ(p.stage, MeetingProcessingStage::transcribing);
        EXPECT_EQ(p.totalUnitCount, 4);
        reports.push_back({p.fractionCompleted.value(), p.completedUnitCount.value_or(-1), p.message});
    });

    relay.partProgressed(0, 0.5);                 // 0.125
    relay.partProgressed(0, 0.25);                // a part never goes back: no report
    relay.partProgressed(1, 2.0);                 // clamped to 1: 0.375
    relay.partProgressed(9, 0.5);                 // no such part
    relay.partProgressed(2, std::nan(""));        // ignored
    relay.partCompleted(3, Source::checkpoint);   // 0.625, one done
    relay.partCompleted(3, Source::provider);     // already done
    relay.partProgressed(3, 0.1);                 // done parts take no progress
    relay.partCompleted(0, Source::provider);     // 0.75, two done

    const std::vector<Report> expected{
        {0.125, 0, std::nullopt},
        {0.375, 0, std::nullopt},
        {0.625, 1, "Transcribed 1 of 4 parts."},
        {0.75, 2, "Transcribed 2 of 4 parts."},
    };
    EXPECT_EQ(reports, expected);
    // Part 1 reached its full fraction through progress alone, so it counts in the 0.75 but has no
    // source and is not among the two done. Part 3 keeps checkpoint, its first source.
    EXPECT_EQ(relay.completionSources(),
              (std::vector<std::optional<Source>>{Source::provider, std::nullopt, std::nullopt, Source::checkpoint}));
}

TEST(MeetingTranscriptionProgressRelay, WithoutPartsReportsNothing) {
    int reports = 0;
    // With zero parts there is no fraction to divide out, and index 0 is already out of range.
    MeetingTranscriptionProgressRelay relay(0, ProcessingJobID("job-1"), [&](const MeetingProcessingProgress&) { ++reports; });
    relay.partProgressed(0, 1);
    relay.partCompleted(0, MeetingTranscriptionPartCompletionSource::provider);
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(relay.completionSources().empty());
}

}  // namespace
}  // namespace transcription_preparation_support_tests

}  // namespace zentavo::meeting
