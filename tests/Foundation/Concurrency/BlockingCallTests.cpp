/*
 * Checks the per-thread rule that refuses blocking work, and the file functions that obey it. A
 * thread starts out allowed, is disallowed under a name that appears in the message, and is
 * allowed again for a scope or until further notice. The death tests set the mark only inside the
 * statement run by the child process, so the parent can go on using files.
 */
#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FileMove.h"
#include "Foundation/Files/OpenBeneath.h"
#include "Foundation/Files/RegularFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace zentavo;

namespace {

// The process id keeps test processes that run at the same time apart. Within one process the same
// name gives the same path, so a test can build it again to check or remove the file.
std::filesystem::path scratchFile(const std::string& name) {
    return std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
}

}  // namespace

TEST(BlockingCall, OnlyAThreadThatDisallowsItRefusesAndAnAllowanceLiftsThatForItsScope) {
    EXPECT_TRUE(blockingAllowedOnThisThread());
    std::thread gui([] {
        disallowBlockingOnThisThread("GUI thread");
        EXPECT_FALSE(blockingAllowedOnThisThread());
        {
            const ScopedAllowBlocking quitting("quitting writes what it still holds");
            EXPECT_TRUE(blockingAllowedOnThisThread());
            // Where allowed, the marked work runs as ever.
            writeFileAtomically(scratchFile("allowed"), std::string_view("x"));
        }
        EXPECT_FALSE(blockingAllowedOnThisThread());
        // Takes the mark off outright, whereas the scoped allowance above brought the refusal back
        // when it ended.
        allowBlockingOnThisThread();
        EXPECT_TRUE(blockingAllowedOnThisThread());
    });
    gui.join();
    EXPECT_TRUE(blockingAllowedOnThisThread()) << "each thread answers for itself";
    std::filesystem::remove(scratchFile("allowed"));
}

// The point of the rule: the GUI thread hands blocking work on and stays free.
TEST(BlockingCall, WorkHandedToTheBlockingThreadsIsAllowed) {
    DrivenLoop loop;
    // Here the test thread itself is marked while it drives the loop. Where checks are enabled,
    // the write gets through only by running on another thread.
    disallowBlockingOnThisThread("GUI thread");
    auto write = [](std::stop_token) { writeFileAtomically(scratchFile("handed"), std::string_view("x")); };
    loop.runToCompletion(runBlocking(std::move(write)));
    // Later tests may run on this same thread, and a mark left on it would make their file work
    // stop the process.
    allowBlockingOnThisThread();
    EXPECT_TRUE(std::filesystem::exists(scratchFile("handed")));
    std::filesystem::remove(scratchFile("handed"));
}

TEST(BlockingCallDeathTest, AMarkedCallOnTheGuiThreadStopsTheProcessNamingIt) {
    if (!blockingChecksEnabled()) GTEST_SKIP() << "release builds let the call pass";
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The parentheses of the message are escaped because the expected text is a regular
    // expression.
    EXPECT_DEATH(
        {
            disallowBlockingOnThisThread("GUI thread");
            writeFileAtomically(scratchFile("refused"), std::string_view("x"));
        },
        "blocking work \\(write a file atomically\\) started on the GUI thread");
    EXPECT_FALSE(std::filesystem::exists(scratchFile("refused")));
}

// The file primitives carry the mark themselves, so a caller on the GUI thread is caught
// whoever wrote it and whether or not it thought of the disk.
TEST(BlockingCallDeathTest, TheFilePrimitivesAreMarked) {
    if (!blockingChecksEnabled()) GTEST_SKIP() << "release builds let the call pass";
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::filesystem::path file = scratchFile("marked");
    // Written while the thread is still unmarked, so that a missing file is not what makes the
    // calls below fail.
    writeFileAtomically(file, std::string_view("x"));
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // The text names the first marked step that a call reaches. readRegularFile has to open the
    // file first and so reports the opening, while readAtMost is given an open descriptor and
    // reports the reading.
    const std::vector<Case> cases = {
        {"open a file", [&] { (void)openRegularFile(file); }},
        {"open a file", [&] { (void)readRegularFile(file, 16); }},
        {"read a file", [&] { (void)readAtMost(::open(file.c_str(), O_RDONLY | O_CLOEXEC), file, 16); }},
        {"open a file",
         [&] {
             // Opened with the plain system call, which carries no mark, so the message has to
             // come from openBeneath.
             const UniqueFd folder(::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
             (void)openBeneath(folder.get(), file.parent_path(), file.filename().string(), O_RDONLY);
         }},
        {"move a file", [&] { moveFileWithoutReplacing(file, scratchFile("moved")); }},
        {"flush a folder", [&] { syncDirectory(file.parent_path()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each call gets a child process of its own, so one that is stopped does not keep the
        // remaining cases from being tried.
        EXPECT_DEATH(
            {
                disallowBlockingOnThisThread("GUI thread");
                c.call();
            },
            std::string("blocking work \\(") + c.what + "\\) started on the GUI thread");
    }
    EXPECT_TRUE(std::filesystem::exists(file)) << "nothing ran";
    EXPECT_FALSE(std::filesystem::exists(scratchFile("moved")));
    std::filesystem::remove(file);
}
