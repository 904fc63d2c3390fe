/*
 * Reads the settable wall clock as fractional seconds, resolved to about 0.24 microseconds at
 * present-day values.
 */
#include "Foundation/Time/Date.h"

#include <ctime>

namespace zentavo {

Date Date::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Date{static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9};
}

}  // namespace zentavo
