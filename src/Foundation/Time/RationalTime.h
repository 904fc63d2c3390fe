#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace zentavo {

// Media time as a rational number of seconds: value / timescale, with flags for the
// special times. Ordering and arithmetic are exact across timescales; comparison gives
// every time, special or not, a place in one strict order:
// negative infinity < numeric times < indefinite < positive infinity < invalid.
struct RationalTime {
    enum Flags : std::uint32_t {
        valid = 1U << 0,
        hasBeenRounded = 1U << 1,
        positiveInfinity = 1U << 2,
        negativeInfinity = 1U << 3,
        indefinite = 1U << 4,
    };

    // Rounding used when a time is moved to another timescale.
    enum class Rounding {
        halfAwayFromZero,  // the default
        towardZero,
        awayFromZero,
        towardPositiveInfinity,
        towardNegativeInfinity,
    };

    static constexpr std::int32_t maxTimescale = 0x7fffffff;

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    // value / timescale seconds; a timescale that is not positive gives invalid().
    [[nodiscard]] static RationalTime make(std::int64_t value, std::int32_t timescale);
    // `seconds` at `preferredTimescale`, rounded half away from zero. When the value
    // does not fit, the timescale is halved until it does (marking the time rounded);
    // NaN gives invalid(), infinities give the infinite times.
    [[nodiscard]] static RationalTime fromSeconds(double seconds, std::int32_t preferredTimescale);

    [[nodiscard]] static constexpr RationalTime invalid() { return {}; }
    [[nodiscard]] static constexpr RationalTime zero() { return {0, 1, valid, 0}; }
    [[nodiscard]] static constexpr RationalTime infinity() { return {0, 0, valid | positiveInfinity, 0}; }
    [[nodiscard]] static constexpr RationalTime negativeInfinityTime() { return {0, 0, valid | negativeInfinity, 0}; }
    [[nodiscard]] static constexpr RationalTime indefiniteTime() { return {0, 0, valid | indefinite, 0}; }

    [[nodiscard]] constexpr bool isValid() const { return (flags & valid) != 0; }
    [[nodiscard]] constexpr bool isPositiveInfinity() const { return isValid() && (flags & positiveInfinity) != 0; }
    [[nodiscard]] constexpr bool isNegativeInfinity() const { return isValid() && (flags & negativeInfinity) != 0; }
    [[nodiscard]] constexpr bool isIndefinite() const { return isValid() && (flags & indefinite) != 0; }
    [[nodiscard]] constexpr bool isNumeric() const {
        return isValid() && (flags & (positiveInfinity | negativeInfinity | indefinite)) == 0;
    }
    [[nodiscard]] constexpr bool wasRounded() const { return (flags & hasBeenRounded) != 0; }

    // The time in seconds: NaN for invalid and indefinite times, ±infinity for the
    // infinite ones.
    [[nodiscard]] double seconds() const;

    // The same time at `newTimescale`. Special times are returned unchanged; an inexact
    // result is marked rounded; a value that does not fit becomes ±infinity.
    [[nodiscard]] RationalTime convertScale(std::int32_t newTimescale,
                                            Rounding rounding = Rounding::halfAwayFromZero) const;

    // Exact sum and difference. Equal timescales are kept; otherwise the result uses
    // their least common multiple (the maximum timescale, with rounding, when that is
    // too large). Invalid or differing epochs give invalid; +inf + -inf gives invalid;
    // indefinite wins over the infinities otherwise.
    [[nodiscard]] RationalTime operator+(const RationalTime& other) const;
    [[nodiscard]] RationalTime operator-(const RationalTime& other) const;
    [[nodiscard]] RationalTime operator-() const;
    [[nodiscard]] RationalTime multipliedBy(std::int32_t multiplier) const;
    // time × multiplier / divisor, exactly, then rounded half away from zero into the
    // time's own timescale.
    [[nodiscard]] RationalTime multipliedByRatio(std::int32_t multiplier, std::int32_t divisor) const;
    [[nodiscard]] RationalTime absolute() const;

    // -1, 0 or 1 in the strict order described above.
    [[nodiscard]] static int compare(const RationalTime& a, const RationalTime& b);

    // Comparison by time, not by representation: 1/30 equals 2/60.
    friend bool operator==(const RationalTime& a, const RationalTime& b) { return compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const RationalTime& a, const RationalTime& b) {
        return compare(a, b) <=> 0;
    }

    // Same value, timescale, flags and epoch.
    [[nodiscard]] bool isIdenticalTo(const RationalTime& other) const {
        return value == other.value && timescale == other.timescale && flags == other.flags && epoch == other.epoch;
    }

    // "value/timescale" for numeric times, else "invalid", "indefinite", "+infinity",
    // "-infinity"; for logs and test failures.
    [[nodiscard]] std::string description() const;
};

// Prints description(), so test failures show the time.
std::ostream& operator<<(std::ostream& stream, const RationalTime& time);

[[nodiscard]] RationalTime minimum(const RationalTime& a, const RationalTime& b);
[[nodiscard]] RationalTime maximum(const RationalTime& a, const RationalTime& b);

}  // namespace zentavo
