#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentavo {

// The instants a four-digit internet date-time can name, in seconds since 1970: from
// 0000-01-01T00:00:00Z up to, not including, 10000-01-01T00:00:00Z.
inline constexpr double earliestIso8601Seconds = -62'167'219'200.0;
inline constexpr double iso8601SecondsEnd = 253'402'300'800.0;
[[nodiscard]] constexpr bool isIso8601Representable(double secondsSince1970) {
    return secondsSince1970 >= earliestIso8601Seconds && secondsSince1970 < iso8601SecondsEnd;
}

// Internet date-time in UTC, whole seconds (earlier fractions are cut, not rounded):
// "2026-12-10T20:43:32Z". With fractional seconds: "2026-12-10T20:43:32.250Z". A time outside
// the representable range is written as the nearest end of it ("0000-01-01T00:00:00Z" or
// "9999-12-31T23:59:59Z"), one that is not finite as 1970's start; callers that must not
// show such a substitute refuse those times where they read them.
std::string iso8601String(double secondsSince1970, bool fractionalSeconds = false);

// How a zone offset may be written.
enum class Iso8601Offset {
    colonOptional,  // "+02:00" or "+0200"
    colonRequired,  // "+02:00" only, as RFC 3339 writes it
};

// Reads "yyyy-MM-ddTHH:mm:ss" with a zone "Z", "+02:00" or (unless the colon is required)
// "+0200"; a fraction ".SSS…" is accepted only when `fractionalSeconds` is set, and required
// then. Anything else is nullopt.
std::optional<double> parseIso8601(std::string_view text, bool fractionalSeconds = false,
                                   Iso8601Offset offset = Iso8601Offset::colonOptional);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long daysFromCivil(long long year, unsigned month, unsigned day);
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day);

}  // namespace zentavo
