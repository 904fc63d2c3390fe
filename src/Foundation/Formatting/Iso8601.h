#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentavo {

// Internet date-time in UTC, whole seconds (earlier fractions are cut, not rounded):
// "2026-12-10T20:43:32Z". With fractional seconds: "2026-12-10T20:43:32.250Z".
std::string iso8601String(double secondsSince1970, bool fractionalSeconds = false);

// Reads "yyyy-MM-ddTHH:mm:ss" with a zone "Z", "+02:00" or "+0200"; a fraction ".SSS…" is
// accepted only when `fractionalSeconds` is set, and required then. Anything else is nullopt.
std::optional<double> parseIso8601(std::string_view text, bool fractionalSeconds = false);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long daysFromCivil(long long year, unsigned month, unsigned day);
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day);

}  // namespace zentavo
