#include "Foundation/Files/FilesTestSupport.h"
#include "Platform/System/FolderChanges.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using zentavo::platform::FolderChanges;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;
using Wake = FolderChanges::Wake;

namespace {

// Long enough for any machine to deliver an event that is coming; a wait that ends sooner is
// the answer, so no test takes this long unless it fails.
constexpr std::chrono::seconds kPatience{60};
// For a change that must not be reported: a short look, which passes however slow the machine.
constexpr std::chrono::milliseconds kGlance{50};

}  // namespace

TEST(FolderChanges, ReportsChangesInWatchedFoldersAndTheArrivalOfMissingOnes) {
    ScratchFolder scratch;
    const auto root = scratch.path();
    std::filesystem::create_directories(root / "apps");
    writeText(root / "apps" / "one", "1");
    FolderChanges changes;

    changes.watch(root / "apps");
    EXPECT_EQ(changes.wait(kGlance), Wake::timedOut) << "nothing changed yet";
    writeText(root / "apps" / "two", "2");
    EXPECT_EQ(changes.wait(kPatience), Wake::changed);

    // A file rewritten in place is a change only inotify sees.
    changes.restart();
    changes.watch(root / "apps");
    if (!changes.polling()) {
        writeText(root / "apps" / "one", "rewritten");
        EXPECT_EQ(changes.wait(kPatience), Wake::changed);
    }

    // A folder two levels below what exists: unrelated files there wake nobody, the folder's
    // ancestor arriving does.
    changes.restart();
    changes.watchForAppearance(root / "data" / "applications");
    writeText(root / "unrelated", "x");
    EXPECT_EQ(changes.wait(kGlance), Wake::timedOut);
    std::filesystem::create_directories(root / "data");
    EXPECT_EQ(changes.wait(kPatience), Wake::changed);

    // Already there when the watch starts (made between a reader's look and its watch).
    changes.restart();
    changes.watchForAppearance(root / "apps");
    EXPECT_EQ(changes.wait(kPatience), Wake::changed);

    changes.restart();
    changes.watch(root / "apps");
    std::filesystem::remove_all(root / "apps");
    EXPECT_EQ(changes.wait(kPatience), Wake::changed) << "the folder itself went";

    changes.restart();
    changes.interrupt();  // made before anyone waits: the next wait ends at once
    EXPECT_EQ(changes.wait(kPatience), Wake::interrupted);
    EXPECT_EQ(changes.wait(kGlance), Wake::timedOut) << "one interrupt ends one wait";
}
