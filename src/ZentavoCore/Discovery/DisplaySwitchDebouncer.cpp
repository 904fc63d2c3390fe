/*
 * Keeps one candidate display and the time it was first seen, and decides at each observation
 * whether to wait, report or start over; no timer runs, so a switch is reported only when
 * observe() is called again.
 */
#include "ZentavoCore/Discovery/DisplaySwitchDebouncer.h"

namespace zentavo::core {

// The comparison is false for NaN, which therefore takes the 0 branch too.
DisplaySwitchDebouncer::DisplaySwitchDebouncer(double stabilizationDelay)
    : stabilizationDelay_(stabilizationDelay >= 0 ? stabilizationDelay : 0) {}

void DisplaySwitchDebouncer::reset() {
    candidateID_.reset();
    candidateSince_.reset();
}

std::optional<std::uint32_t> DisplaySwitchDebouncer::observe(std::optional<std::uint32_t> displayID,
                                                             std::optional<std::uint32_t> activeDisplayID, double at) {
    if (!displayID || (activeDisplayID && *displayID == *activeDisplayID)) {
        reset();
        return std::nullopt;
    }
    // Seeing the same candidate again leaves its start time alone; refreshing it would keep the
    // delay from ever elapsing under frequent polling.
    if (!candidateID_ || *candidateID_ != *displayID) {
        candidateID_ = displayID;
        candidateSince_ = at;
        if (stabilizationDelay_ == 0) return displayID;
        return std::nullopt;
    }
    // Written so that a NaN elapsed time keeps waiting.
    if (!candidateSince_ || !(stabilizationDelay_ <= at - *candidateSince_)) return std::nullopt;
    reset();
    return displayID;
}

}  // namespace zentavo::core
