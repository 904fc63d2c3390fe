/*
 * Checks that a file is replaced as a whole or not at all. Each test works in its own scratch
 * folder and looks at three things after the call: the contents of the target, its permissions
 * where they matter, and the number of entries in the folder, which gives away a temporary file
 * left behind. The failing cases cover a missing folder, a folder in the target's place, a full
 * disk and a throwing step before the replacement.
 */
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/FilesTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using zentavo::testing::readText;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;

namespace {

// Counts hidden names too, so a leftover temporary shows whatever it is called. Subfolders count
// as one entry and are not entered.
std::size_t entryCount(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(AtomicFile, WritesNewFileWithModeAndLeavesNoTemporary) {
    ScratchFolder folder;
    const auto target = folder.path() / "settings.json";
    zentavo::writeFileAtomically(target, std::string_view("{\"a\":1}"), 0600);
    EXPECT_EQ(readText(target), "{\"a\":1}");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entryCount(folder.path()), 1u);
}

TEST(AtomicFile, ReplacesExistingFileAndKeepsItsMode) {
    ScratchFolder folder;
    const auto target = folder.path() / "data.bin";
    // The old text is longer than the new one, so a write over it in place without truncation
    // would leave a tail that the comparison finds.
    writeText(target, "old contents that are longer");
    ::chmod(target.c_str(), 0640);
    // No mode is passed, so the expected 0640 can only come from the file being replaced.
    zentavo::writeFileAtomically(target, std::string_view("new"));
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entryCount(folder.path()), 1u);
}

TEST(AtomicFile, EmptyContentsGiveAnEmptyFile) {
    ScratchFolder folder;
    const auto target = folder.path() / "empty";
    zentavo::writeFileAtomically(target, std::span<const std::uint8_t>());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicFile, MissingFolderFailsWithTheSystemReason) {
    ScratchFolder folder;
    const auto target = folder.path() / "missing" / "file.json";
    try {
        zentavo::writeFileAtomically(target, std::string_view("x"));
        FAIL() << "expected FileError";
    } catch (const zentavo::FileError& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.description(), "No such file or directory");
        // The message must name the path the caller asked for, not just the system's reason.
        EXPECT_NE(error.message().find(target.string()), std::string::npos);
    }
    // Zero entries also show that the missing parent folder was not created on the way.
    EXPECT_EQ(entryCount(folder.path()), 0u);
}

TEST(AtomicFile, TargetThatIsAFolderFailsAndLeavesNoTemporary) {
    ScratchFolder folder;
    fs::create_directory(folder.path() / "taken");
    writeText(folder.path() / "taken" / "inside", "keep");
    EXPECT_THROW(zentavo::writeFileAtomically(folder.path() / "taken", std::string_view("x")), zentavo::FileError);
    EXPECT_EQ(entryCount(folder.path()), 1u);
    EXPECT_EQ(readText(folder.path() / "taken" / "inside"), "keep");
}

// The step before the replacement runs only once the new contents are on disk; whatever it
// throws leaves the target as it was and no temporary behind.
TEST(AtomicFile, TheStepBeforeReplacingRunsOnlyOnceTheContentsAreWritten) {
    ScratchFolder folder;
    const auto target = folder.path() / "settings.json";
    writeText(target, "old");
    int calls = 0;
    // Looks at the target from inside the step, which proves that the step comes before the
    // replacement.
    const auto count = [&] {
        ++calls;
        EXPECT_EQ(readText(target), "old") << "not replaced yet";
    };
    {
        // The file size limit still allows an empty file to be created, so the failure comes when
        // the contents are written. The inner scope lifts the limit before the later writes, which
        // need room.
        zentavo::testing::ScopedFullDisk full;
        EXPECT_THROW(zentavo::writeFileAtomically(target, std::string_view("new"), 0600, count), zentavo::FileError);
    }
    EXPECT_EQ(calls, 0) << "no room for the contents: nothing to keep aside for";
    // Here the contents fit, so the step is reached and its own error has to come out. The checks
    // below then find the old text and a single entry.
    EXPECT_THROW(zentavo::writeFileAtomically(target, std::string_view("new"), 0600,
                                              [] { throw zentavo::FileError("keep", "x", EPERM); }),
                 zentavo::FileError);
    EXPECT_EQ(readText(target), "old");
    EXPECT_EQ(entryCount(folder.path()), 1u);
    zentavo::writeFileAtomically(target, std::string_view("new"), 0600, count);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(readText(target), "new");
}
