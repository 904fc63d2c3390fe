/*
 * Checks the monotonic clocks and the wall-clock date against known values and the system's own
 * readings. Clock readings cannot be predicted, so they are tested by their order, while
 * conversions between seconds, durations and epochs are tested with exact or nearly exact numbers.
 */
#include "Foundation/Time/ContinuousClock.h"
#include "Foundation/Time/Date.h"
#include "Foundation/Time/HostClock.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace zentavo;
using namespace std::chrono_literals;

TEST(HostClock, ReadsTheMonotonicClockInNanoseconds) {
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const auto now = HostClock::now();
    const double uptime = HostClock::systemUptime();
    EXPECT_EQ(now.timescale, 1'000'000'000);
    EXPECT_TRUE(now.isNumeric());
    // The timespec was read first, so the clock's value may equal it but not fall below it; both
    // count nanoseconds.
    EXPECT_GE(now.value, static_cast<std::int64_t>(before.tv_sec) * 1'000'000'000 + before.tv_nsec);
    EXPECT_GE(uptime, now.seconds());
    const auto earlier = HostClock::now();
    EXPECT_LE(earlier, HostClock::time(HostClock::nowNanoseconds()));
}

TEST(ContinuousClock, InstantsAndDeadlines) {
    const auto start = ContinuousClock::now();
    const auto deadline = start + durationFromSeconds(0.35);
    EXPECT_EQ(deadline - start, 350ms);
    EXPECT_LT(start, deadline);
    EXPECT_GE(ContinuousClock::now(), start);
    EXPECT_DOUBLE_EQ(inSeconds(1500ms), 1.5);
}

TEST(Date, ReferenceDateIsTheStartOf2001) {
    const Date reference = Date::fromTimeIntervalSinceReferenceDate(0);
    EXPECT_EQ(reference.timeIntervalSince1970, 978307200.0);
    EXPECT_EQ(Date{1000.5}.timeIntervalSinceReferenceDate(), 1000.5 - 978307200.0);
    const Date now = Date::now();
    EXPECT_GT(now, reference);
    EXPECT_DOUBLE_EQ(now.addingTimeInterval(2.5).timeIntervalSince(now), 2.5);
    // std::time counts whole seconds and is read later, hence the slack.
    EXPECT_NEAR(now.timeIntervalSince1970, static_cast<double>(std::time(nullptr)), 5.0);
}
