/*
 * Checks how a damaged file is preserved under a free ".unreadable" name. Bytes can be written out
 * as a copy, the file can be renamed, or it can be given a second name while staying in place. All
 * three number the names from 2 after a plain first one, never overwrite a taken name, and the
 * copying and linking ways return an existing match instead of making another.
 */
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/FilesTestSupport.h"
#include "Foundation/Files/UnreadableCopy.h"

#include <gtest/gtest.h>

#include <vector>

namespace fs = std::filesystem;
using zentavo::FileError;
using zentavo::testing::readText;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;

namespace {
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
}  // namespace

// Here the marker goes between stem and extension (key.unreadable.json). The number 1 is left out
// of the name, while 3 gives key.unreadable-3.json.
TEST(UnreadableCopy, CopiesAreNumberedAndNeverReplaced) {
    ScratchFolder folder;
    const auto& f = folder.path();
    EXPECT_EQ(zentavo::unreadableCopyPath(f, "key", ".json", 1), f / "key.unreadable.json");
    EXPECT_EQ(zentavo::unreadableCopyPath(f, "key", ".json", 3), f / "key.unreadable-3.json");

    EXPECT_EQ(zentavo::keepUnreadableCopy(f, "key", ".json", bytesOf("one")), f / "key.unreadable.json");
    EXPECT_EQ(zentavo::keepUnreadableCopy(f, "key", ".json", bytesOf("two")), f / "key.unreadable-2.json");
    // The same bytes again are already kept.
    EXPECT_EQ(zentavo::keepUnreadableCopy(f, "key", ".json", bytesOf("one")), f / "key.unreadable.json");
    EXPECT_EQ(readText(f / "key.unreadable.json"), "one");
    EXPECT_EQ(readText(f / "key.unreadable-2.json"), "two");
    // The mask drops any bits beyond the permission ones; what remains must be owner read and
    // write only, 0600.
    EXPECT_EQ(fs::status(f / "key.unreadable-2.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Here the marker follows the whole file name, giving d.json.unreadable. The first name is held by
// a file and the second by a link to nothing, so the move lands on -3. A check that followed
// links, as fs::exists does, would take the second name for free.
TEST(UnreadableCopy, MovingAsideSkipsTakenNamesAndLeavesAMissingFileAlone) {
    ScratchFolder folder;
    const auto file = folder.path() / "d.json";
    writeText(fs::path(file.string() + ".unreadable"), "old");
    // A dangling link holds a name too.
    fs::create_symlink(folder.path() / "nowhere", fs::path(file.string() + ".unreadable-2"));
    writeText(file, "new");
    EXPECT_EQ(zentavo::moveAsideAsUnreadable(file), fs::path(file.string() + ".unreadable-3"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(readText(fs::path(file.string() + ".unreadable")), "old");
    EXPECT_EQ(readText(fs::path(file.string() + ".unreadable-3")), "new");
    // The file was moved away above, so a second move has nothing to rename and must throw rather
    // than return a path.
    EXPECT_THROW((void)zentavo::moveAsideAsUnreadable(file), FileError);
}

// Kept before a replacement: a second name where one can be made, which needs no room for the
// bytes (a full disk) and leaves the file where it is; found again rather than made twice.
TEST(UnreadableCopy, KeepingAsideBeforeReplacingNeedsNoRoomAndLeavesTheFile) {
    ScratchFolder folder;
    const auto file = folder.path() / "d.json";
    const fs::path first(file.string() + ".unreadable");
    // The first name is taken by other contents, so it cannot count as the kept copy and -2 is the
    // next choice.
    writeText(first, "old");
    writeText(file, "damaged {");
    {
        zentavo::testing::ScopedFullDisk full;
        EXPECT_EQ(zentavo::keepAsideBeforeReplacing(file), fs::path(file.string() + ".unreadable-2"));
        EXPECT_EQ(zentavo::linkAsUnreadable(file), fs::path(file.string() + ".unreadable-2")) << "kept already";
    }
    EXPECT_EQ(readText(file), "damaged {");
    EXPECT_EQ(readText(fs::path(file.string() + ".unreadable-2")), "damaged {");
    EXPECT_EQ(readText(first), "old");
    EXPECT_FALSE(fs::exists(file.string() + ".unreadable-3"));
    fs::remove(file);
    // A missing file is an ordinary outcome here, reported as nullopt, unlike
    // moveAsideAsUnreadable, which throws.
    EXPECT_EQ(zentavo::keepAsideBeforeReplacing(file), std::nullopt) << "nothing left to keep";
}
