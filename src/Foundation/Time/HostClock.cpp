/*
 * Readings come from one integer nanosecond count of the monotonic clock, so the media time stays
 * exact and only the uptime passes through a double.
 */
#include "Foundation/Time/HostClock.h"

#include <ctime>

namespace zentavo {

std::int64_t HostClock::nowNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

RationalTime HostClock::now() {
    return time(nowNanoseconds());
}

double HostClock::systemUptime() {
    return static_cast<double>(nowNanoseconds()) / 1e9;
}

}  // namespace zentavo
