/*
 * Checks a move that refuses to replace anything at the destination, both within one file system
 * and across two. Crossing is arranged by a scratch folder under /dev/shm as the source and one in
 * the temporary folder as the destination. A successful move must leave nothing at the source and
 * only the final name at the destination; a refused or failed one must leave the source's contents
 * as they were and no partial file.
 */
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/FileMove.h"
#include "Foundation/Files/FilesTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;
using zentavo::testing::readText;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;

namespace {

// A failed stat leaves the zeroed struct in place, so the result is then device 0 and not an
// error.
dev_t deviceOf(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_dev;
}

// Directory iteration has no defined order, so the names are sorted to make them comparable with a
// fixed list. Hidden names are included, which lets the callers notice a leftover partial copy.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder)) {
        result.push_back(entry.path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
}

// Passes only for the error "file exists"; a FileError with another code is reported as a failure.
// FAIL returns from this function and throws nothing, so the catch below does not swallow it.
void expectEexist(const fs::path& source, const fs::path& destination) {
    try {
        zentavo::moveFileWithoutReplacing(source, destination);
        FAIL() << "expected FileError";
    } catch (const zentavo::FileError& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
}

// Second scratch base on another file system: /dev/shm is a tmpfs on Linux.
const fs::path otherFileSystem = "/dev/shm";

}  // namespace

TEST(FileMove, MovesWithinOneFileSystem) {
    ScratchFolder folder;
    writeText(folder.path() / "a.mp4", "movie");
    zentavo::moveFileWithoutReplacing(folder.path() / "a.mp4", folder.path() / "b.mp4");
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"b.mp4"});
    EXPECT_EQ(readText(folder.path() / "b.mp4"), "movie");
}

TEST(FileMove, NeverReplacesAnExistingFileOrFolder) {
    ScratchFolder folder;
    writeText(folder.path() / "a.mp4", "new");
    writeText(folder.path() / "taken.mp4", "old");
    fs::create_directory(folder.path() / "folder.mp4");
    expectEexist(folder.path() / "a.mp4", folder.path() / "taken.mp4");
    // Uses the same source again, so the refusal before it must have left `a.mp4` in place. A
    // folder at the destination has to give the same error as a file.
    expectEexist(folder.path() / "a.mp4", folder.path() / "folder.mp4");
    EXPECT_EQ(readText(folder.path() / "a.mp4"), "new");
    EXPECT_EQ(readText(folder.path() / "taken.mp4"), "old");
}

TEST(FileMove, MissingSourceOrDestinationFolderFails) {
    ScratchFolder folder;
    writeText(folder.path() / "a.mp4", "x");
    EXPECT_THROW(zentavo::moveFileWithoutReplacing(folder.path() / "none.mp4", folder.path() / "b.mp4"),
                 zentavo::FileError);
    EXPECT_THROW(zentavo::moveFileWithoutReplacing(folder.path() / "a.mp4", folder.path() / "no" / "b.mp4"),
                 zentavo::FileError);
    // Both failures must leave `a.mp4` alone and must not create the missing folder `no`.
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"a.mp4"});
}

TEST(FileMove, MovesAcrossFileSystemsKeepingContentsAndMode) {
    ScratchFolder source(otherFileSystem);
    ScratchFolder destination;
    // On one device the move could be a plain rename, and the checks below would pass without
    // testing a copy.
    if (deviceOf(source.path()) == deviceOf(destination.path())) {
        GTEST_SKIP() << "/dev/shm is not a separate file system here";
    }
    // 3 MiB plus 17 bytes is 3145745, no multiple of a power-of-two buffer size, so a copy in such
    // blocks ends with a short one.
    std::string contents(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // The pattern repeats every 251 bytes, a prime, so blocks of a power-of-two size that were
        // swapped, repeated or dropped would not match. For example, byte 9 is 279 % 251 = 28.
        contents[i] = static_cast<char>(i * 31 % 251);
    }
    writeText(source.path() / "rec.mp4", contents);
    ::chmod((source.path() / "rec.mp4").c_str(), 0640);

    zentavo::moveFileWithoutReplacing(source.path() / "rec.mp4", destination.path() / "Recording.mp4");

    EXPECT_TRUE(names(source.path()).empty());
    EXPECT_EQ(names(destination.path()), std::vector<std::string>{"Recording.mp4"});  // no hidden copy left
    EXPECT_EQ(readText(destination.path() / "Recording.mp4"), contents);
    EXPECT_EQ(fs::status(destination.path() / "Recording.mp4").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Needs no skip, unlike the test above: the expected outcome is the same if both folders turn out
// to be on one device.
TEST(FileMove, AcrossFileSystemsAnExistingDestinationKeepsBothFiles) {
    ScratchFolder source(otherFileSystem);
    ScratchFolder destination;
    writeText(source.path() / "rec.mp4", "recording");
    writeText(destination.path() / "Recording.mp4", "earlier");
    expectEexist(source.path() / "rec.mp4", destination.path() / "Recording.mp4");
    EXPECT_EQ(readText(source.path() / "rec.mp4"), "recording");
    EXPECT_EQ(names(destination.path()), std::vector<std::string>{"Recording.mp4"});
    EXPECT_EQ(readText(destination.path() / "Recording.mp4"), "earlier");
}

TEST(FileMove, AcrossFileSystemsAFailedCopyLeavesTheSourceAndNoPartialFile) {
    ScratchFolder source(otherFileSystem);
    ScratchFolder destination;
    writeText(source.path() / "rec.mp4", "recording");
    // A regular file stands where the destination's folder should be, so nothing can be created
    // below it and the move has to fail.
    writeText(destination.path() / "file", "not a folder");
    EXPECT_THROW(zentavo::moveFileWithoutReplacing(source.path() / "rec.mp4", destination.path() / "file" / "x.mp4"),
                 zentavo::FileError);
    EXPECT_EQ(readText(source.path() / "rec.mp4"), "recording");
    EXPECT_EQ(names(destination.path()), std::vector<std::string>{"file"});
}
