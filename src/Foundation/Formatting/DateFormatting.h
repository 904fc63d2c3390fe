#pragma once

#include "Foundation/Time/Date.h"

#include <string>
#include <string_view>

namespace zentavo {

// Formats a date with a Unicode date pattern ("yyyy-MM-dd 'at' h.mm.ss a").
// An empty locale identifier means the user's locale; an empty time zone the system's current
// zone. Fixed machine-readable texts use "en_US_POSIX", whose digits and AM/PM markers never
// change with the user's settings.
std::string formatDate(Date date, std::string_view pattern,
                       std::string_view localeIdentifier = "en_US_POSIX",
                       std::string_view timeZoneIdentifier = {});

// Internet date-time in UTC with whole seconds: "2026-12-10T20:43:32Z".
std::string iso8601String(Date date);

}  // namespace zentavo
