#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

namespace zentavo {

// A clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME), for deadlines
// and measured durations that must include suspended time.
class ContinuousClock {
public:
    using Duration = std::chrono::nanoseconds;

    class Instant {
    public:
        constexpr Instant() = default;
        constexpr explicit Instant(Duration sinceBoot) : sinceBoot_(sinceBoot) {}

        [[nodiscard]] constexpr Duration sinceBoot() const { return sinceBoot_; }
        [[nodiscard]] Duration durationSince(Instant earlier) const { return sinceBoot_ - earlier.sinceBoot_; }

        template <typename Rep, typename Period>
        friend constexpr Instant operator+(Instant instant, std::chrono::duration<Rep, Period> d) {
            return Instant(instant.sinceBoot_ + std::chrono::duration_cast<Duration>(d));
        }
        template <typename Rep, typename Period>
        friend constexpr Instant operator-(Instant instant, std::chrono::duration<Rep, Period> d) {
            return Instant(instant.sinceBoot_ - std::chrono::duration_cast<Duration>(d));
        }
        friend constexpr Duration operator-(Instant a, Instant b) { return a.sinceBoot_ - b.sinceBoot_; }
        friend constexpr auto operator<=>(const Instant&, const Instant&) = default;

    private:
        Duration sinceBoot_{0};
    };

    [[nodiscard]] static Instant now();
};

// A duration in seconds as a double, e.g. "now + 0.35 s" written as
// `ContinuousClock::now() + durationFromSeconds(0.35)`.
[[nodiscard]] constexpr std::chrono::nanoseconds durationFromSeconds(double value) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(value * 1e9));
}
[[nodiscard]] constexpr double inSeconds(std::chrono::nanoseconds duration) {
    return static_cast<double>(duration.count()) / 1e9;
}

}  // namespace zentavo
