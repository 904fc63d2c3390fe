#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/AtomicFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>

using namespace zentavo;

namespace {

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
            const ScopedAllowBlocking quitting;
            EXPECT_TRUE(blockingAllowedOnThisThread());
            // Where allowed, the marked work runs as ever.
            writeFileAtomically(scratchFile("allowed"), std::string_view("x"));
        }
        EXPECT_FALSE(blockingAllowedOnThisThread());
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
    disallowBlockingOnThisThread("GUI thread");
    auto write = [](std::stop_token) { writeFileAtomically(scratchFile("handed"), std::string_view("x")); };
    loop.runToCompletion(runBlocking(std::move(write)));
    allowBlockingOnThisThread();
    EXPECT_TRUE(std::filesystem::exists(scratchFile("handed")));
    std::filesystem::remove(scratchFile("handed"));
}

TEST(BlockingCallDeathTest, AMarkedCallOnTheGuiThreadStopsTheProcessNamingIt) {
    if (!blockingChecksEnabled()) GTEST_SKIP() << "release builds let the call pass";
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            disallowBlockingOnThisThread("GUI thread");
            writeFileAtomically(scratchFile("refused"), std::string_view("x"));
        },
        "blocking work \\(write a file atomically\\) started on the GUI thread");
    EXPECT_FALSE(std::filesystem::exists(scratchFile("refused")));
}
