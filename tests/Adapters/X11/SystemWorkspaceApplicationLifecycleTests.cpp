#include "Adapters/X11/SystemWorkspaceApplicationLifecycle.h"

#include <gtest/gtest.h>

#include <vector>

namespace zentavo::platform {
namespace {

// Launches on a server out of reach go unseen: the lifecycle says so from the start, so that the
// protected-sample guard fails closed, and tells its following observers whenever that changes,
// as the window-list watch reports it.
TEST(SystemWorkspaceApplicationLifecycle, AServerOutOfReachLeavesLaunchesUnfollowedAndSaysSo) {
    SystemWorkspaceApplicationLifecycle lifecycle(":4711");
    EXPECT_FALSE(lifecycle.followsLaunches());
    std::vector<bool> told;
    auto observation = lifecycle.observeLaunchFollowing([&] { told.push_back(lifecycle.followsLaunches()); });
    ASSERT_TRUE(observation);
    lifecycle.reportFollowing(true);
    lifecycle.reportFollowing(false);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    observation.reset();
    lifecycle.reportFollowing(true);
    EXPECT_EQ(told.size(), 2U) << "an observation dropped is told nothing";
}

}  // namespace
}  // namespace zentavo::platform
