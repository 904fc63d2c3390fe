/*
 * Implements timeline times as non-negative 64-bit tick counts, a million to the second, and
 * ranges made of a start and a duration. Arithmetic checks its bounds and throws rather than
 * wrapping or clamping. Decoding goes through the checking constructors, so stored data meets the
 * same rules as values built in code. Range queries rest on the constructor's promise that the end
 * fits.
 */
#include "ZentavoEditor/Document/TimelineTime.h"

#include "Foundation/Formatting/DoubleDescription.h"
#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Document/TimelineTimeError.h"

#include <cmath>
#include <limits>
#include <string>

namespace zentavo::editor {
namespace {

constexpr std::int64_t maximumTicks = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::string TimelineTimeError::message() const {
    struct Describe {
        std::string operator()(const NegativeTime& c) const { return "Negative timeline time: " + std::to_string(c.ticks) + " ticks."; }
        std::string operator()(const InvalidSeconds& c) const { return "Invalid seconds value: " + doubleDescription(c.seconds) + "."; }
        std::string operator()(const NonPositiveDuration&) const { return "A timeline range needs a duration of at least one tick."; }
        std::string operator()(const Overflow&) const { return "The timeline time does not fit in 63 bits."; }
    };
    return std::visit(Describe{}, case_);
}

TimelineTime::TimelineTime(std::int64_t ticks) : ticks_(ticks) {
    if (ticks < 0) throw TimelineTimeError::negativeTime(ticks);
}

TimelineTime TimelineTime::fromSeconds(double seconds) {
    // `!(seconds >= 0)` also catches NaN; negative zero compares equal to zero and passes.
    if (!(seconds >= 0) || !std::isfinite(seconds)) throw TimelineTimeError::invalidSeconds(seconds);
    // 1.5 seconds becomes 1500000 ticks, and 0.0000004 seconds rounds to 0.
    const double product = seconds * 1'000'000.0;
    // The bound is 2^63, which a double holds exactly, unlike the largest 64-bit integer. It must
    // be tested before the cast, which is undefined for values out of range; a product that became
    // infinite is caught here too.
    if (product >= 9223372036854775808.0) throw TimelineTimeError::overflow();
    // std::round rounds halves away from zero; below 2^63 its result converts exactly.
    return TimelineTime(static_cast<std::int64_t>(std::round(product)), Unchecked{});
}

// Above 2^53 ticks the conversion to double can round, so a very late time may not survive a round
// trip through seconds.
double TimelineTime::seconds() const { return static_cast<double>(ticks_) / 1'000'000.0; }

TimelineTime TimelineTime::adding(TimelineTime other) const {
    // Comparing with the room left avoids forming a sum that could overflow, which is undefined
    // for signed integers. A sum equal to the maximum is accepted.
    if (other.ticks_ > maximumTicks - ticks_) throw TimelineTimeError::overflow();
    return TimelineTime(ticks_ + other.ticks_, Unchecked{});
}

TimelineTime TimelineTime::subtracting(TimelineTime other) const {
    // Both are non-negative, so the difference always fits.
    const std::int64_t difference = ticks_ - other.ticks_;
    // 3 minus 5 ticks throws negativeTime carrying -2.
    if (difference < 0) throw TimelineTimeError::negativeTime(difference);
    return TimelineTime(difference, Unchecked{});
}

std::int64_t TimelineTime::distance(TimelineTime to) const {
    // Subtracting the smaller from the larger makes the result non-negative and independent of the
    // order of the two times.
    return ticks_ >= to.ticks_ ? ticks_ - to.ticks_ : to.ticks_ - ticks_;
}

void TimelineTime::encode(json::Encoder& encoder) const { encoder.setSigned(ticks_); }

TimelineTime TimelineTime::decode(const json::Decoder& decoder) {
    return TimelineTime(decoder.decodeValue<std::int64_t>());
}

TimelineRange::TimelineRange(TimelineTime start, TimelineTime duration) : start_(start), duration_(duration) {
    if (duration.ticks() < 1) throw TimelineTimeError::nonPositiveDuration();
    // With this check start plus duration fits, so end() does not throw for a constructed range.
    if (duration.ticks() > maximumTicks - start.ticks()) throw TimelineTimeError::overflow();
}

TimelineTime TimelineRange::end() const { return start_.adding(duration_); }

// The end is exclusive: start 10 with duration 5 contains 10 to 14 but not 15.
bool TimelineRange::contains(TimelineTime time) const { return start_ <= time && time < end(); }

bool TimelineRange::intersects(const TimelineRange& other) const {
    // Strict comparisons let ranges touch without intersecting: 10 to 15 and 15 to 20 share no
    // tick.
    return start_ < other.end() && other.start_ < end();
}

TimelineRange TimelineRange::shifted(std::int64_t delta) const {
    std::int64_t newStart = 0;
    if (delta >= 0) {
        if (delta > maximumTicks - start_.ticks()) throw TimelineTimeError::overflow();
        newStart = start_.ticks() + delta;
    } else {
        // Even the latest possible start would land at -1 with this delta. It is reported as
        // overflow, while other shifts to before zero throw negativeTime with the resulting ticks.
        if (delta == std::numeric_limits<std::int64_t>::min()) throw TimelineTimeError::overflow();
        // start ≥ 0 and delta > -2^63, so the sum cannot wrap.
        newStart = start_.ticks() + delta;
        if (newStart < 0) throw TimelineTimeError::negativeTime(newStart);
    }
    // The constructor checks the end again, so a forward shift whose start still fits can throw
    // overflow here.
    return TimelineRange(TimelineTime(newStart), duration_);
}

void TimelineRange::encode(json::Encoder& encoder) const {
    encoder.encode("start", start_);
    encoder.encode("duration", duration_);
}

TimelineRange TimelineRange::decode(const json::Decoder& decoder) {
    const auto start = decoder.decode<TimelineTime>("start");
    const auto duration = decoder.decode<TimelineTime>("duration");
    return TimelineRange(start, duration);
}

}  // namespace zentavo::editor
