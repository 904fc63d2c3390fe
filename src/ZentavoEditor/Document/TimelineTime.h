#pragma once

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Coding.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zentavo::editor {

// A non-negative count of microsecond ticks: an instant on the timeline or a length. All
// arithmetic is checked and throws TimelineTimeError instead of wrapping or going negative.
class TimelineTime {
public:
    static constexpr std::int64_t ticksPerSecond = 1'000'000;
    static const TimelineTime zero;

    // Throws negativeTime(ticks) below 0.
    explicit TimelineTime(std::int64_t ticks);
    // Rounded to the nearest tick, halves away from zero. Throws invalidSeconds for a negative
    // or non-finite value and overflow when the tick count reaches 2^63.
    [[nodiscard]] static TimelineTime fromSeconds(double seconds);

    [[nodiscard]] constexpr std::int64_t ticks() const { return ticks_; }
    [[nodiscard]] double seconds() const;

    [[nodiscard]] TimelineTime adding(TimelineTime other) const;       // throws overflow
    [[nodiscard]] TimelineTime subtracting(TimelineTime other) const;  // throws negativeTime(difference)
    [[nodiscard]] std::int64_t distance(TimelineTime to) const;       // the absolute difference

    friend constexpr bool operator==(TimelineTime, TimelineTime) = default;
    friend constexpr auto operator<=>(TimelineTime, TimelineTime) = default;

    // JSON: a bare integer of ticks; a negative one fails with negativeTime.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TimelineTime decode(const json::Decoder& decoder);

private:
    struct Unchecked {};
    constexpr TimelineTime(std::int64_t ticks, Unchecked) : ticks_(ticks) {}
    std::int64_t ticks_;
};

inline constexpr TimelineTime TimelineTime::zero{0, TimelineTime::Unchecked{}};

// The half-open span [start, start + duration) with a duration of at least one tick and an
// end that fits in 63 bits.
class TimelineRange {
public:
    // Throws nonPositiveDuration for a zero duration, else overflow when the end does not fit.
    TimelineRange(TimelineTime start, TimelineTime duration);

    [[nodiscard]] TimelineTime start() const { return start_; }
    [[nodiscard]] TimelineTime duration() const { return duration_; }
    // The first instant after the range.
    [[nodiscard]] TimelineTime end() const;

    [[nodiscard]] bool contains(TimelineTime time) const;
    // Ranges that only touch do not intersect.
    [[nodiscard]] bool intersects(const TimelineRange& other) const;
    // Moves the start by a signed tick count, keeping the duration. Throws negativeTime with the
    // start it would have had, or overflow.
    [[nodiscard]] TimelineRange shifted(std::int64_t delta) const;

    friend bool operator==(const TimelineRange&, const TimelineRange&) = default;

    // JSON: {"start": ticks, "duration": ticks}, checked as on construction.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TimelineRange decode(const json::Decoder& decoder);

private:
    TimelineTime start_;
    TimelineTime duration_;
};

}  // namespace zentavo::editor

template <>
struct std::hash<zentavo::editor::TimelineTime> {
    // Keyed: times are the project file's to choose.
    std::size_t operator()(zentavo::editor::TimelineTime time) const noexcept {
        return static_cast<std::size_t>(zentavo::keyedIntegerHash(static_cast<std::uint64_t>(time.ticks())));
    }
};

template <>
struct std::hash<zentavo::editor::TimelineRange> {
    std::size_t operator()(const zentavo::editor::TimelineRange& range) const noexcept {
        const std::hash<zentavo::editor::TimelineTime> hash;
        const std::size_t start = hash(range.start());
        return start ^ (hash(range.duration()) + 0x9e3779b97f4a7c15ULL + (start << 6) + (start >> 2));
    }
};
