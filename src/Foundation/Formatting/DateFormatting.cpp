/*
 * Turns a Date into text, either through an ICU formatter built anew for the call or, for the ISO
 * form, through the arithmetic in Iso8601.
 */
#include "Foundation/Formatting/DateFormatting.h"

#include "Foundation/Formatting/Iso8601.h"

#include <memory>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace zentavo {

std::string formatDate(Date date, std::string_view pattern, std::string_view localeIdentifier,
                       std::string_view timeZoneIdentifier) {
    // createCanonical needs a terminated string, which a string_view does not promise, hence the
    // temporary copy.
    const icu::Locale locale = localeIdentifier.empty()
                                   ? icu::Locale::getDefault()
                                   : icu::Locale::createCanonical(std::string(localeIdentifier).c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(pattern), locale, status);
    // A pattern or locale that ICU refuses gives an empty string.
    if (U_FAILURE(status)) return {};
    std::unique_ptr<icu::TimeZone> zone(
        timeZoneIdentifier.empty()
            ? icu::TimeZone::detectHostTimeZone()
            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneIdentifier)));
    // The formatter takes ownership and deletes the zone itself, so the unique_ptr must let go of
    // it.
    formatter.adoptTimeZone(zone.release());
    icu::UnicodeString text;
    // ICU counts time in milliseconds since 1970, not seconds.
    formatter.format(date.timeIntervalSince1970 * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string iso8601String(Date date) { return iso8601String(date.timeIntervalSince1970); }

}  // namespace zentavo
