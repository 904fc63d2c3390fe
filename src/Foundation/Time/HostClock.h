#pragma once

#include "Foundation/Time/RationalTime.h"

#include <cstdint>

namespace zentavo {

// The host clock: CLOCK_MONOTONIC, which does not advance while the machine sleeps.
// Every captured frame and audio buffer is stamped on it, so one timeline holds video,
// audio and timers; system uptime is the same clock in seconds.
class HostClock {
public:
    static constexpr std::int32_t timescale = 1'000'000'000;

    [[nodiscard]] static std::int64_t nowNanoseconds();
    // Now as a media time with timescale 1,000,000,000.
    [[nodiscard]] static RationalTime now();
    // Seconds since boot, not counting sleep.
    [[nodiscard]] static double systemUptime();
    // A host-clock reading in nanoseconds as a media time.
    [[nodiscard]] static RationalTime time(std::int64_t nanoseconds) { return RationalTime::make(nanoseconds, timescale); }
};

}  // namespace zentavo
