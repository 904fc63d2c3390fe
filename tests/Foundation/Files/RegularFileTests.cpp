/*
 * Checks reading files under a size limit, where anything but a regular file is refused with a
 * FileError. A table creates one kind of entry per row and calls readRegularFile on its path,
 * expecting either the exact bytes or a given error code. The later tests split the work in two,
 * opening with openRegularFile and then reading from the descriptor with readAtMost, which throws
 * past its limit, or readPrefix, which stops there and says so.
 */
#include "Foundation/Files/RegularFile.h"

#include "Foundation/Files/FileError.h"
#include "Foundation/Files/FilesTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;

namespace {

struct Case {
    const char* name;
    // Returns void, which lets a lambda use ASSERT_EQ, as the FIFO row does.
    std::function<void(const fs::path&)> make;  // creates the entry at the given path
    std::size_t limit;
    std::optional<std::string> contents;        // what is read, or nothing when it is refused
    // Comparing std::error_code checks the category as well as the number, so the folder and
    // missing rows need an error in the generic category.
    std::error_code refusal;                    // why it is refused
};

TEST(RegularFile, ReadsOnlyBoundedRegularFilesAndNeverBlocks) {
    std::string large(200000, 'z');
    // One odd byte far from both ends shows up if a large read loses, repeats or misplaces a
    // piece.
    large[123456] = 'q';
    const Case cases[] = {
        {"regular", [&](const fs::path& p) { writeText(p, large); }, large.size(), large, {}},
        {"empty", [](const fs::path& p) { writeText(p, ""); }, 0, "", {}},
        {"too large", [](const fs::path& p) { writeText(p, "12345"); }, 4, std::nullopt,
         zentavo::RegularFileProblem::tooLarge},
        {"symbolic link",
         [](const fs::path& p) {
             // The target is a readable file well below the limit of 100, so only the link itself
             // can be the reason for refusing.
             writeText(p.parent_path() / "target", "secret");
             fs::create_symlink("target", p);
         },
         100, std::nullopt, zentavo::RegularFileProblem::symbolicLink},
        // Nobody writes to the FIFO: a blocking open or read would hang the test.
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 100, std::nullopt,
         zentavo::RegularFileProblem::notRegularFile},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, 100, std::nullopt,
         std::make_error_code(std::errc::is_a_directory)},
        {"missing", [](const fs::path&) {}, 100, std::nullopt,
         std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const fs::path path = folder.path() / "entry";
        c.make(path);
        if (c.contents) {
            const auto bytes = zentavo::readRegularFile(path, c.limit);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *c.contents);
            continue;
        }
        try {
            (void)zentavo::readRegularFile(path, c.limit);
            ADD_FAILURE() << "read what should be refused";
        } catch (const zentavo::FileError& error) {
            EXPECT_EQ(error.code(), c.refusal) << error.message();
            // The error names the path that was asked for; in the link row that is the link, not
            // its target.
            EXPECT_EQ(error.path(), path);
        }
    }
}

TEST(RegularFile, RefusesWhatGrowsPastTheLimitWhileItIsRead) {
    ScratchFolder folder;
    const fs::path path = folder.path() / "growing";
    writeText(path, "1234");
    const zentavo::UniqueFd fd = zentavo::openRegularFile(path);
    // The open saw 4 bytes, exactly the limit, and the read now meets 9. The limit must therefore
    // be enforced on the bytes read, not on the size at opening. This write has to reach the same
    // file the descriptor holds, or the old 4 bytes would pass.
    writeText(path, "123456789");  // grows after the descriptor was opened
    EXPECT_THROW((void)zentavo::readAtMost(fd.get(), path, 4), zentavo::FileError);
}

// The start of a file of any size, never more than the bound.
TEST(RegularFile, ReadsTheStartOfAFileUpToTheBound) {
    const struct {
        const char* name;
        std::string contents;
        std::size_t limit;
        std::string start;
        // A file exactly as long as the bound is whole, so filling the bound is not enough to call
        // it cut: "1234" with 4 is whole, "123456789" with 4 is not.
        bool isWhole;
    } cases[] = {
        {"shorter", "1234", 10, "1234", true},
        {"as long as the bound", "1234", 4, "1234", true},
        {"longer", "123456789", 4, "1234", false},
        {"empty", "", 4, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const fs::path path = folder.path() / "entry";
        writeText(path, c.contents);
        const zentavo::UniqueFd fd = zentavo::openRegularFile(path);
        const auto prefix = zentavo::readPrefix(fd.get(), path, c.limit);
        EXPECT_EQ(std::string(prefix.bytes.begin(), prefix.bytes.end()), c.start);
        EXPECT_EQ(prefix.isWhole, c.isWhole);
    }
}

}  // namespace
