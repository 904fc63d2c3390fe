/*
 * Reads the boot-time clock and joins its seconds and nanoseconds into one nanosecond count.
 */
#include "Foundation/Time/ContinuousClock.h"

#include <ctime>

namespace zentavo {

ContinuousClock::Instant ContinuousClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return Instant(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace zentavo
