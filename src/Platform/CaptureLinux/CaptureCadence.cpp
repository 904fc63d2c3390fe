/*
 * Slot arithmetic for frame times: the slot index is the only state that changes, and each time is
 * worked out from it.
 */
#include "Platform/CaptureLinux/CaptureCadence.h"

#include <algorithm>

namespace zentavo::platform {

CaptureCadence::CaptureCadence(std::int64_t startNanoseconds, std::int64_t intervalNanoseconds)
    : start_(startNanoseconds), interval_(std::max<std::int64_t>(1, intervalNanoseconds)) {}

std::int64_t CaptureCadence::stamp() const { return slotStart(); }

std::int64_t CaptureCadence::advance(std::int64_t now) {
    const std::int64_t current = now < start_ ? 0 : (now - start_) / interval_;
    // With start 0, interval 10 and slot 2, now = 57 gives current 5: slots 3 and 4 passed.
    const std::int64_t next = std::max(slot_ + 1, current);
    const std::int64_t passed = next - slot_ - 1;
    slot_ = next;
    return passed;
}

}  // namespace zentavo::platform
