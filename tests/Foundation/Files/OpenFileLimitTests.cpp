#include "Foundation/Files/OpenFileLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace zentavo {
namespace {

// The soft limit goes up to the hard one (a desktop session starts processes at 1,024 with
// far more allowed); the hard limit, which a process cannot raise, stays where it is.
TEST(OpenFileLimit, RaisesTheSoftLimitToTheHardOne) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(openFileLimit(), 256u);

    const std::uint64_t raised = raiseOpenFileLimit();
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    EXPECT_EQ(now.rlim_max, saved.rlim_max);
    EXPECT_EQ(raised, openFileLimit());
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace zentavo
