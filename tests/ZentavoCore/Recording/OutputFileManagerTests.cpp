/*
 * Drives a recording file through its life on a real disk: a fresh temporary path is handed out,
 * the file is validated, then it is moved into the output folder under a dated name that is still
 * free. The fixture's helpers run the manager's coroutines to completion, so the tests read as
 * plain calls. The failure tests put an obstacle at one stage and look at the error, its text and
 * what is left on disk. Together they pin the order of the stages: temporary file present,
 * validation, output folder, move. The closing tests cover the static naming functions alone.
 */
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/FilesTestSupport.h"
#include "Foundation/Uuid/Uuid.h"
#include "ZentavoCore/Recording/OutputFileManager.h"
#include "ZentavoCore/Recording/RecordingTestSupport.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

namespace fs = std::filesystem;
using namespace zentavo;
using namespace zentavo::core;
using zentavo::testing::readText;
using zentavo::testing::ScopedEnvironment;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;

namespace {

// Records the requests and fails with a chosen error when told to.
class RecordingValidator final : public RecordingAssetValidating {
public:
    // The request is stored before the throw, so a test can still see what was asked when
    // validation fails.
    asio::awaitable<void> validate(RecordingAssetValidationRequest request) override {
        requests.push_back(request);
        if (failure) {
            throw *failure;
        }
        co_return;
    }
    std::vector<RecordingAssetValidationRequest> requests;
    // Stays set across calls until a test changes it; while it is empty, validation passes.
    std::optional<RecordingAssetValidationError> failure;
};

// 2026-12-10 20:43:32 UTC.
const Date sessionDate {1'796'935'412};

// Member order matters: manager is built from root and validator, so both must be declared above
// it. Nothing here creates the Incomplete folder; that is left to the manager, and some tests
// depend on starting without it.
struct ManagerFixture : ::testing::Test {
    ScratchFolder root;
    DrivenLoop loop;
    std::shared_ptr<RecordingValidator> validator = std::make_shared<RecordingValidator>();
    OutputFileManager manager {root.path() / "Incomplete", validator};

    RecordingSettings settingsInto(const fs::path& folder) {
        return RecordingSettings(folder.string());
    }
    // The manager only hands out a path and creates no file there, so the helper writes the
    // contents itself to stand for a finished capture.
    fs::path temporaryWith(const std::string& contents) {
        const auto path = loop.runToCompletion(manager.makeTemporaryRecordingURL());
        writeText(path, contents);
        return path;
    }
    // The size and the date are fixed, so repeated calls in one test compete for the same file
    // name.
    fs::path finalize(const fs::path& temporary, const RecordingSettings& settings) {
        return loop.runToCompletion(manager.finalize(temporary, settings, {1920, 1080}, sessionDate));
    }
    OutputFileError finalizeError(const fs::path& temporary, const RecordingSettings& settings) {
        try {
            (void)finalize(temporary, settings);
        } catch (const OutputFileError& error) {
            return error;
        }
        // FAIL() returns without a value and so cannot be used in a function that returns an
        // error. ADD_FAILURE records the failure, and the placeholder below only lets the caller
        // carry on.
        ADD_FAILURE() << "finalize succeeded";
        return OutputFileError::temporaryFileMissing({});
    }
    std::vector<fs::path> abandoned() { return loop.runToCompletion(manager.abandonedRecordings()); }
};

}  // namespace

TEST(OutputFileManagerDefaults, RootLiesInTheDataFolderElseTheTemporaryFolder) {
    // XDG_DATA_HOME wins when it is set, and Zentavo/Incomplete is appended to it.
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(OutputFileManager().temporaryRoot(), fs::path("/data/home/Zentavo/Incomplete"));
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("HOME", std::nullopt);
    environment.set("TMPDIR", "/scratch");
    // Without HOME the password database still names a home folder; only when it has none
    // would the temporary folder be used, so both outcomes end in Zentavo/Incomplete.
    EXPECT_EQ(OutputFileManager().temporaryRoot().filename(), "Incomplete");
}

TEST_F(ManagerFixture, TemporaryUrlsAreFreshUuidsInACreatedRoot) {
    const auto first = loop.runToCompletion(manager.makeTemporaryRecordingURL());
    const auto second = loop.runToCompletion(manager.makeTemporaryRecordingURL());
    EXPECT_TRUE(fs::is_directory(root.path() / "Incomplete"));
    EXPECT_EQ(first.parent_path(), root.path() / "Incomplete");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.extension(), ".mp4");
    EXPECT_TRUE(Uuid::fromString(first.stem().string()).has_value());
    // Parsing the name and printing it again gives the canonical spelling, so a lower case name
    // would differ here even if it parsed.
    EXPECT_EQ(first.stem().string(), Uuid::fromString(first.stem().string())->uuidString());  // upper case
    EXPECT_FALSE(fs::exists(first));
}

TEST_F(ManagerFixture, RootThatCannotBeCreatedFails) {
    // A regular file used as a parent folder makes creation fail with ENOTDIR whoever runs the
    // test; permission bits would not stop root.
    writeText(root.path() / "blocker", "a file, not a folder");
    OutputFileManager blocked(root.path() / "blocker" / "Incomplete", validator);
    try {
        (void)loop.runToCompletion(blocked.makeTemporaryRecordingURL());
        FAIL() << "expected OutputFileError";
    } catch (const OutputFileError& error) {
        EXPECT_EQ(error.errorCase(), OutputFileError::Case::cannotCreateDirectory);
        EXPECT_EQ(error.message(), "Cannot create " + (root.path() / "blocker" / "Incomplete").string() + ": Not a directory");
    }
}

TEST_F(ManagerFixture, FinalizeCreatesTheFolderAndNumbersCollisions) {
    const auto output = root.path() / "Videos" / "Zentavo";
    std::vector<fs::path> published;
    // All three share one session date, so the base name collides each time. The first file has no
    // number, the second gets 2 and the third 3; the contents count from zero, which is why the
    // third file holds "movie 2".
    for (int i = 0; i < 3; ++i) {
        published.push_back(finalize(temporaryWith("movie " + std::to_string(i)), settingsInto(output)));
    }
    EXPECT_EQ(published[0], output / "Recording 2026-12-10 at 8.43.32 PM.mp4");
    EXPECT_EQ(published[1], output / "Recording 2026-12-10 at 8.43.32 PM 2.mp4");
    EXPECT_EQ(published[2], output / "Recording 2026-12-10 at 8.43.32 PM 3.mp4");
    EXPECT_EQ(readText(published[2]), "movie 2");
    // Publishing moves the file rather than copying it, so nothing stays behind to be listed as
    // abandoned.
    EXPECT_TRUE(abandoned().empty());
    ASSERT_EQ(validator->requests.size(), 3u);
    EXPECT_EQ(validator->requests[0].expectedVideoDimensions, (Size {1920, 1080}));
}

TEST_F(ManagerFixture, AFolderWithTheFirstNameIsSkipped) {
    const auto output = root.path() / "out";
    // A folder, not a file, takes the first name here. Any entry of that name has to count as
    // taken, so the recording gets number 2.
    fs::create_directories(output / "Recording 2026-12-10 at 8.43.32 PM.mp4");
    EXPECT_EQ(finalize(temporaryWith("x"), settingsInto(output)), output / "Recording 2026-12-10 at 8.43.32 PM 2.mp4");
}

TEST_F(ManagerFixture, ExpectsAudioExactlyWhenAnAudioSourceIsCaptured) {
    struct Row {
        bool system, microphone, muted, expected;
    };
    // The second row is the telling one: a microphone that is captured but muted still makes the
    // validator expect an audio track. Muting therefore must not be read as "no audio".
    for (const Row row : {Row {false, false, false, false}, Row {false, true, true, true}, Row {true, false, false, true}}) {
        auto settings = settingsInto(root.path() / "out");
        settings.capturesSystemAudio = row.system;
        settings.capturesMicrophone = row.microphone;
        settings.microphoneMuted = row.muted;
        (void)finalize(temporaryWith("x"), settings);
        // The validator keeps requests from earlier rows, so back() picks the one this row caused.
        EXPECT_EQ(validator->requests.back().expectsAudio, row.expected);
    }
}

TEST_F(ManagerFixture, MissingTemporaryFileFails) {
    const auto temporary = loop.runToCompletion(manager.makeTemporaryRecordingURL());
    const auto error = finalizeError(temporary, settingsInto(root.path() / "out"));
    EXPECT_EQ(error.errorCase(), OutputFileError::Case::temporaryFileMissing);
    EXPECT_EQ(error.message(), "The temporary recording is missing at " + temporary.string() + ".");
    // The missing file is noticed before validation starts, so the validator is not asked at all.
    EXPECT_TRUE(validator->requests.empty());
}

TEST_F(ManagerFixture, FailedValidationKeepsTheFileAsAbandoned) {
    validator->failure = RecordingAssetValidationError(RecordingAssetValidationError::Case::missingVideoTrack);
    const auto temporary = temporaryWith("broken");
    const auto error = finalizeError(temporary, settingsInto(root.path() / "out"));
    EXPECT_EQ(error.errorCase(), OutputFileError::Case::validationFailed);
    EXPECT_EQ(error.message(), "Could not validate the finalized recording. Recoverable data remains at " +
                                   temporary.string() + ". The finalized MP4 has no video track.");
    // The output folder is created only after validation has passed, so a rejected recording
    // leaves no empty folder behind.
    EXPECT_FALSE(fs::exists(root.path() / "out"));
    EXPECT_EQ(abandoned(), std::vector<fs::path> {temporary});
}

TEST_F(ManagerFixture, OutputFolderThatCannotBeCreatedKeepsTheFile) {
    writeText(root.path() / "file", "x");
    const auto temporary = temporaryWith("good");
    const auto error = finalizeError(temporary, settingsInto(root.path() / "file" / "out"));
    EXPECT_EQ(error.errorCase(), OutputFileError::Case::cannotCreateDirectory);
    EXPECT_EQ(error.message(), "Cannot create " + (root.path() / "file" / "out").string() + ": Not a directory");
    // Validation passed and only the destination failed, so the recording must still be at its
    // temporary path, unchanged.
    EXPECT_EQ(readText(temporary), "good");
}

TEST_F(ManagerFixture, MovesAcrossFileSystemsAndKeepsTheFileWhenTheMoveFails) {
    // Where /dev/shm is a separate mount, a plain rename to the output folder fails with EXDEV,
    // and the manager has to get the bytes across in another way. The full 1 MiB size and the
    // vanished temporary file show that both the transfer and the removal took place.
    ScratchFolder shm("/dev/shm");
    OutputFileManager onTmpfs(shm.path() / "Incomplete", validator);
    const auto temporary = loop.runToCompletion(onTmpfs.makeTemporaryRecordingURL());
    writeText(temporary, std::string(1 << 20, 'v'));
    const auto published =
        loop.runToCompletion(onTmpfs.finalize(temporary, settingsInto(root.path() / "out"), {1920, 1080}, sessionDate));
    EXPECT_EQ(published.parent_path(), root.path() / "out");
    EXPECT_EQ(fs::file_size(published), 1u << 20);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(loop.runToCompletion(onTmpfs.abandonedRecordings()).empty());
}

TEST_F(ManagerFixture, AMoveThatFailsReportsBothPathsAndPublishesNothing) {
    // The file disappears after validation (another program took it): the move fails with
    // the system's reason and nothing appears in the output folder.
    const auto output = root.path() / "out";
    fs::create_directories(output);
    const auto temporary = temporaryWith("keep me");
    // Validation runs after the check that the file exists and before the move, so renaming the
    // file in here opens exactly the gap this test needs.
    struct VanishingValidator final : RecordingAssetValidating {
        asio::awaitable<void> validate(RecordingAssetValidationRequest request) override {
            fs::rename(request.url, request.url.string() + ".moved");
            co_return;
        }
    };
    OutputFileManager vanishing(root.path() / "Incomplete", std::make_shared<VanishingValidator>());
    try {
        (void)loop.runToCompletion(vanishing.finalize(temporary, settingsInto(output), {1920, 1080}, sessionDate));
        FAIL() << "expected OutputFileError";
    } catch (const OutputFileError& error) {
        EXPECT_EQ(error.errorCase(), OutputFileError::Case::finalizationFailed);
        // The message names the destination already chosen for the file, so the free name is
        // picked before the move is tried.
        EXPECT_EQ(error.message(), "Could not move the recoverable file at " + temporary.string() + " to " +
                                       (output / "Recording 2026-12-10 at 8.43.32 PM.mp4").string() +
                                       ": No such file or directory");
    }
    EXPECT_TRUE(fs::is_empty(output));
}

TEST_F(ManagerFixture, AbandonedRecordingsListOnlyVisibleMp4Files) {
    EXPECT_TRUE(abandoned().empty());  // the root does not exist yet
    const auto folder = root.path() / "Incomplete";
    fs::create_directories(folder);
    // The extension matches in either case, so a.MP4 is listed, while the dot file and the other
    // extensions are dropped. The result is sorted by character code, which puts the upper case A
    // and B before the lower case a, whatever order the files were written in.
    for (const char* name : {"B.mp4", ".hidden.mp4", "a.MP4", "notes.txt", "C.mov", "A.mp4"}) {
        writeText(folder / name, "x");
    }
    EXPECT_EQ(abandoned(), (std::vector<fs::path> {folder / "A.mp4", folder / "B.mp4", folder / "a.MP4"}));
}

TEST(OutputFileManagerNames, UniqueFilenameNumbersFromTwo) {
    EXPECT_EQ(OutputFileManager::uniqueFilename("Recording", "mp4", {}), "Recording.mp4");
    // The plain name and number 2 are both taken, so the search goes on to 3.
    EXPECT_EQ(OutputFileManager::uniqueFilename("Recording", "mp4", {"Recording.mp4", "Recording 2.mp4"}),
              "Recording 3.mp4");
    // Names are compared with case, so recording.mp4 does not occupy Recording.mp4.
    EXPECT_EQ(OutputFileManager::uniqueFilename("Recording", "mp4", {"recording.mp4"}), "Recording.mp4");
}

TEST(OutputFileManagerNames, BaseNameUsesTwelveHourClockWithoutLeadingZero) {
    // The test runs with TZ=UTC.
    EXPECT_EQ(OutputFileManager::baseName(Date {1'796'893'205}), "Recording 2026-12-10 at 9.00.05 AM");
    // Half past midnight is hour 0 and must print as 12 AM. Only the hour drops its leading zero;
    // minutes and seconds keep two digits, as in 9.00.05 above.
    EXPECT_EQ(OutputFileManager::baseName(Date {1'796'862'600}), "Recording 2026-12-10 at 12.30.00 AM");
}
