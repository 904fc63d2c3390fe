#pragma once

#include <compare>

namespace zentavo {

// A point in time as seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    // Seconds from 1970-01-01 to 2001-01-01, the reference date of stored date values.
    static constexpr double referenceDateOffset = 978'307'200.0;

    double timeIntervalSince1970 = 0;

    [[nodiscard]] static Date now();
    [[nodiscard]] static constexpr Date fromTimeIntervalSinceReferenceDate(double seconds) {
        return Date{seconds + referenceDateOffset};
    }
    [[nodiscard]] constexpr double timeIntervalSinceReferenceDate() const {
        return timeIntervalSince1970 - referenceDateOffset;
    }
    [[nodiscard]] constexpr double timeIntervalSince(Date other) const {
        return timeIntervalSince1970 - other.timeIntervalSince1970;
    }
    [[nodiscard]] constexpr Date addingTimeInterval(double seconds) const {
        return Date{timeIntervalSince1970 + seconds};
    }

    friend constexpr bool operator==(const Date&, const Date&) = default;
    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace zentavo
