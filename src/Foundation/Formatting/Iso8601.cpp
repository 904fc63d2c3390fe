/*
 * Converts between seconds since 1970 and ISO 8601 text without the C library's time functions or
 * the system time zone. Both directions rest on one pair of day-count routines that split time
 * into 400-year eras: iso8601String clamps its input, then uses civilFromDays; parseIso8601 checks
 * the fields, then uses daysFromCivil. The parser moves one shared position through the text, and
 * the small readers advance it only on success.
 */
#include "Foundation/Formatting/Iso8601.h"

#include <cmath>
#include <cstdio>

namespace zentavo {

// Howard Hinnant's civil-calendar arithmetic: exact for every Gregorian date.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // belongs to era -1, not 0.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // March is month 0 here, and (153 * m + 2) / 5 gives the days before month m: 0, 31, 61 and so
    // on. Adding -3 to an unsigned month wraps around but still yields the right small number.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01. For that date:
    // era 4, day of era 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 cannot run into the next
    // year. Day 135080 gives (135080 - 92 + 3 - 0) / 365 = 369.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // Month indexes 10 and 11 are January and February, which belong to the next civil year; the
    // year line below adds it back.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string iso8601String(double secondsSince1970, bool fractionalSeconds) {
    if (!std::isfinite(secondsSince1970)) secondsSince1970 = 0;
    // Never convert a time the calendar arithmetic below cannot hold.
    if (secondsSince1970 < earliestIso8601Seconds) secondsSince1970 = earliestIso8601Seconds;
    // The step back stays inside the last second, so the result reads 23:59:59, or .999 with a
    // fraction.
    if (secondsSince1970 >= iso8601SecondsEnd) secondsSince1970 = iso8601SecondsEnd - 0.0005;
    // Floor, not truncation, keeps the fraction non-negative before 1970: -0.5 becomes second -1
    // plus 0.5.
    const double whole = std::floor(secondsSince1970);
    const auto total = static_cast<long long>(whole);
    long long days = total / 86400;
    long long secondOfDay = total % 86400;
    // The remainder takes the sign of the total: -1 gives day 0 and second -1, corrected to day -1
    // and second 86399, which is 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        days -= 1;
    }
    long long year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", year, month, day,
                  secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    std::string text = buffer;
    if (fractionalSeconds) {
        auto millis = static_cast<int>(std::floor((secondsSince1970 - whole) * 1000.0));
        // Keeps the field at three digits should the product round up to 1000.
        if (millis > 999) millis = 999;
        std::snprintf(buffer, sizeof buffer, ".%03d", millis);
        text += buffer;
    }
    text += 'Z';
    return text;
}

namespace {

// Takes exactly count digits, with no sign or space. On failure the position stays put, though
// value may already hold a partial number.
bool readDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

std::optional<double> parseIso8601(std::string_view text, bool fractionalSeconds, Iso8601Offset offset) {
    std::size_t at = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!readDigits(text, at, 4, year) || !expect(text, at, '-') || !readDigits(text, at, 2, month) ||
        !expect(text, at, '-') || !readDigits(text, at, 2, day) || !expect(text, at, 'T') ||
        !readDigits(text, at, 2, hour) || !expect(text, at, ':') || !readDigits(text, at, 2, minute) ||
        !expect(text, at, ':') || !readDigits(text, at, 2, second)) {
        return std::nullopt;
    }
    double fraction = 0;
    if (fractionalSeconds) {
        if (!expect(text, at, '.')) return std::nullopt;
        double scale = 0.1;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        // A point with no digit after it is refused; otherwise the number of digits is free.
        if (at == start) return std::nullopt;
    }
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    // The month must be checked before it indexes the table below.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table allows 29 days in February, so common years need the extra test: 2000-02-29
    // passes, 1900-02-29 does not.
    if (day > kDaysInMonth[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;

    int offsetSeconds = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        int offsetHours = 0;
        int offsetMinutes = 0;
        if (!readDigits(text, at, 2, offsetHours)) return std::nullopt;
        if (at < text.size() && text[at] == ':') {
            ++at;
        } else if (offset == Iso8601Offset::colonRequired) {
            return std::nullopt;
        }
        if (!readDigits(text, at, 2, offsetMinutes)) return std::nullopt;
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    // Text left over after the zone refuses the whole input.
    if (at != text.size()) return std::nullopt;

    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The offset is subtracted to reach UTC: 12:00:00+02:00 is 10:00:00Z.
    const long long seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return static_cast<double>(seconds) + fraction;
}

}  // namespace zentavo
