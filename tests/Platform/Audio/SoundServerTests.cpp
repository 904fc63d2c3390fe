/*
 * Checks the source listing and the reachability probe against two servers: the one PULSE_SERVER
 * names, and a socket path where none listens.
 */
#include "Platform/Audio/AudioError.h"
#include "Platform/Audio/SoundServer.h"
#include "Foundation/Files/FilesTestSupport.h"

#include <gtest/gtest.h>

using namespace zentavo::platform;
using zentavo::testing::ScopedEnvironment;

// Runs against the rig's server (PULSE_SERVER from the test's environment).
TEST(SoundServer, ListsTheRigSourcesWithMonitorsMarked) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through ctest, which starts the sound server";
    EXPECT_TRUE(SoundServer::isReachable());
    const auto sources = SoundServer::sources();
    // Vector equality is order-sensitive: the monitor comes first, and 10 precedes 9 as in
    // character order. A source added to the rig fails this until listed here.
    const std::vector<SoundSource> expected = {
        {"zentavo_test_output.monitor", "Monitor of Test Output", true, true},
        {"zentavo_test_mic_10", "Test Microphone 10", false, true},
        {"zentavo_test_mic_9", "Test Microphone 9", false, true},
    };
    EXPECT_EQ(sources, expected);
}

TEST(SoundServer, AServerThatIsNotRunningIsUnreachable) {
    ScopedEnvironment environment;
    environment.set("PULSE_SERVER", "unix:/nonexistent/zentavo/native");
    EXPECT_FALSE(SoundServer::isReachable(std::chrono::milliseconds(2000)));
    // Unlike the probe, which answers false, the listing throws, so no server cannot pass for an
    // empty list.
    EXPECT_THROW((void)SoundServer::sources(std::chrono::milliseconds(2000)), AudioError);
}
