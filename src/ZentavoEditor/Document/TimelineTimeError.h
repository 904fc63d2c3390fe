/*
 * Keeps one of four failure cases in a variant, so a catcher can branch on errorCase() and read
 * the offending number where there is one. The constructor is private, so code elsewhere builds an
 * error through the static factories, each of which pairs one case with its payload.
 */
#pragma once

#include "Foundation/Error.h"

#include <cstdint>
#include <variant>

namespace zentavo::editor {

// Failures of editor time arithmetic and of building times and ranges. Equal when case and
// payload are equal (a NaN payload is never equal).
class TimelineTimeError final : public Error {
public:
    // The value that would have been below zero, not the operands: taking 5 ticks from 3 reports
    // -2.
    struct NegativeTime {
        std::int64_t ticks;
        bool operator==(const NegativeTime&) const = default;
    };
    struct InvalidSeconds {
        double seconds;
        bool operator==(const InvalidSeconds&) const = default;
    };
    struct NonPositiveDuration {
        bool operator==(const NonPositiveDuration&) const = default;
    };
    struct Overflow {
        bool operator==(const Overflow&) const = default;
    };
    using Case = std::variant<NegativeTime, InvalidSeconds, NonPositiveDuration, Overflow>;

    static TimelineTimeError negativeTime(std::int64_t ticks) { return TimelineTimeError(NegativeTime{ticks}); }
    static TimelineTimeError invalidSeconds(double seconds) { return TimelineTimeError(InvalidSeconds{seconds}); }
    static TimelineTimeError nonPositiveDuration() { return TimelineTimeError(NonPositiveDuration{}); }
    static TimelineTimeError overflow() { return TimelineTimeError(Overflow{}); }

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;  // for logs

    friend bool operator==(const TimelineTimeError& a, const TimelineTimeError& b) { return a.case_ == b.case_; }

private:
    // Takes any alternative of Case, so a new case needs its struct, its place in the variant and
    // a factory.
    explicit TimelineTimeError(Case value) : case_(value) {}
    Case case_;
};

}  // namespace zentavo::editor
