#pragma once

#include <cstdint>
#include <optional>

namespace zentavo::core {

// Reports the display the pointer moved to only once it has stayed there for the
// stabilization delay, so following the mouse does not jump at every crossing.
//
// Idle -> waiting: the pointer is on a display other than the active one (that display becomes
// the candidate, timed from this observation). Waiting -> waiting: the pointer moved to yet
// another display (a new candidate and time). Waiting -> idle: the pointer came back to the
// active display or left every display, the delay elapsed (the switch is reported), or reset().
// With a delay of 0 a new candidate is reported at once and stays recorded, so observing it
// again reports it once more and clears it.
class DisplaySwitchDebouncer {
public:
    // A negative or NaN delay (seconds) becomes 0.
    explicit DisplaySwitchDebouncer(double stabilizationDelay);

    [[nodiscard]] double stabilizationDelay() const noexcept { return stabilizationDelay_; }

    void reset();

    // The display to switch to, if the pointer has been on `displayID` (not the active display)
    // for at least the delay, measured from its first observation. Timestamps are seconds of a
    // monotonic clock; an earlier timestamp than the candidate's never reports.
    std::optional<std::uint32_t> observe(std::optional<std::uint32_t> displayID,
                                         std::optional<std::uint32_t> activeDisplayID, double at);

private:
    double stabilizationDelay_;
    std::optional<std::uint32_t> candidateID_;
    std::optional<double> candidateSince_;
};

}  // namespace zentavo::core
