/*
 * Pins the exact text produced for numbers, dates and bytes, and what the strict parsers refuse.
 * Number descriptions use the fewest digits that read back to the same value and switch to an
 * exponent at fixed sizes. Dates go through two routes, patterns with a locale and zone, and ISO
 * 8601 text that is also parsed back. Base64 is checked in both directions from the same table.
 */
#include "Foundation/Formatting/Base64.h"
#include "Foundation/Formatting/DateFormatting.h"
#include "Foundation/Formatting/DoubleDescription.h"
#include "Foundation/Formatting/Iso8601.h"
#include "Foundation/Formatting/NumberFormatting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zentavo {
namespace {

// Plain notation reaches down to 0.0001 and up to 2^53, 9007199254740992. The next double, two
// higher, already takes an exponent, and so does 1e16. Whole numbers keep ".0", and negative zero
// keeps its sign.
TEST(DoubleDescription, MatchesTheOriginalsDescription) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {640, "640.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.3333333333333333"},
        {1e20, "1e+20"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {9007199254740994.0, "9.007199254740994e+15"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {1.5e-07, "1.5e-07"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {123456.789, "123456.789"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {std::nan(""), "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(doubleDescription(c.value), c.text) << c.text;
}

// The shortest digits are sought among floats: 0.1f widened to double would need many more than
// "0.1". Plain notation ends at 2^24 = 16777216 here, so 2^25 is written with an exponent.
TEST(DoubleDescription, FloatsUseTheirOwnDigits) {
    EXPECT_EQ(floatDescription(0.1f), "0.1");
    EXPECT_EQ(floatDescription(640.0f), "640.0");
    EXPECT_EQ(floatDescription(16777216.0f), "16777216.0");
    EXPECT_EQ(floatDescription(33554432.0f), "3.3554432e+07");
    EXPECT_EQ(floatDescription(1e-05f), "1e-05");
}

TEST(DoubleDescription, JsonTextDropsTheWholeNumberFraction) {
    EXPECT_EQ(jsonNumberText(640), "640");
    // The sign stays so that the text reads back as negative zero.
    EXPECT_EQ(jsonNumberText(-0.0), "-0");
    EXPECT_EQ(jsonNumberText(2.5), "2.5");
    EXPECT_EQ(jsonNumberText(1e20), "1e+20");
}

TEST(NumberFormatting, PrintfPatterns) {
    EXPECT_EQ(formatString("Observed FPS: %.2f", 59.996), "Observed FPS: 60.00");
    // 0.25 is exact in binary, and the tie goes to the even digit, 0.2. 0.35 is stored slightly
    // below its decimal value and so rounds down to 0.3.
    EXPECT_EQ(formatString("%.1f, %.1f", 0.25, 0.35), "0.2, 0.3");  // binary values round as printf does
    EXPECT_EQ(formatString("%d:%02d:%02d", 1, 2, 3), "1:02:03");
    EXPECT_EQ(formatString("%.1f\u00D7", 1.5), "1.5\u00D7");
    EXPECT_EQ(fixed(2.0 / 3, 3), "0.667");
    // A negative value that rounds to zero keeps its minus sign, as printf has it.
    EXPECT_EQ(fixed(-0.004, 2), "-0.00");
    EXPECT_EQ(formatString("%s", ""), "");
}

TEST(DateFormatting, PosixPatternsInAGivenZone) {
    const Date date{1796935412.75};  // 2026-12-10T20:43:32.75Z
    // The .75 is cut off, not rounded: the seconds read 32 in each zone. Tokyo is nine hours
    // ahead, which moves 20:43 to 5:43 on the next day.
    EXPECT_EQ(formatDate(date, "yyyy-MM-dd 'at' h.mm.ss a", "en_US_POSIX", "UTC"), "2026-12-10 at 8.43.32 PM");
    EXPECT_EQ(formatDate(date, "yyyy-MM-dd 'at' h.mm.ss a", "en_US_POSIX", "Asia/Tokyo"),
              "2026-12-11 at 5.43.32 AM");
    EXPECT_EQ(formatDate(date, "yyyy-MM-dd HH.mm.ss", "en_US_POSIX", "America/New_York"), "2026-12-10 15.43.32");
    // With locale and zone left empty the text depends on the machine, so only its being non-empty
    // can be checked.
    EXPECT_FALSE(formatDate(date, "yyyy-MM-dd HH.mm.ss", {}, {}).empty());
}

TEST(Iso8601, FormatsAndParsesInternetDateTimes) {
    EXPECT_EQ(iso8601String(Date{1796935412.75}), "2026-12-10T20:43:32Z");
    // Half a second before the epoch belongs to the second before it, so the time is rounded down.
    // Cutting towards zero would give 1970-01-01T00:00:00Z.
    EXPECT_EQ(iso8601String(-0.5), "1969-12-31T23:59:59Z");
    EXPECT_EQ(iso8601String(1796935412.25, true), "2026-12-10T20:43:32.250Z");
    EXPECT_EQ(iso8601String(951782400), "2000-02-29T00:00:00Z");

    EXPECT_EQ(parseIso8601("2026-12-10T20:43:32Z"), 1796935412.0);
    EXPECT_EQ(parseIso8601("2026-12-10T21:43:32+01:00"), 1796935412.0);
    // An offset is accepted without its colon, and subtracting -00:30 adds half an hour: 20:13:32
    // becomes 20:43:32 UTC.
    EXPECT_EQ(parseIso8601("2026-12-10T20:13:32-0030"), 1796935412.0);
    EXPECT_EQ(parseIso8601("2026-12-10T20:43:32.5Z", true), 1796935412.5);
    // Refused are a missing time or zone, a fraction that was not asked for, a day the month
    // lacks, hour 24, a space or lower-case letters in place of T and Z, and trailing text.
    for (const char* bad : {"", "2026-12-10", "2026-12-10T20:43:32", "2026-12-10T20:43:32.5Z",
                            "2026-02-29T00:00:00Z", "2026-12-10T24:00:00Z", "2026-12-10 20:43:32Z",
                            "2026-12-10T20:43:32Zjunk", "2026-12-10t20:43:32z"}) {
        EXPECT_FALSE(parseIso8601(bad).has_value()) << bad;
    }
    // Asking for fractional seconds makes them required, not merely allowed.
    EXPECT_FALSE(parseIso8601("2026-12-10T20:43:32Z", true).has_value());
}

// A far-future time (1e300 from a hostile bundle) was converted to long long, which is
// undefined; times outside the four-digit years are written as the nearest end instead.
TEST(Iso8601, TimesOutsideTheFourDigitYearsNeverReachTheCalendarArithmetic) {
    EXPECT_EQ(iso8601String(earliestIso8601Seconds), "0000-01-01T00:00:00Z");
    // iso8601SecondsEnd is exclusive: it is the first second of the year 10000, so one less is the
    // last time that can be written.
    EXPECT_EQ(iso8601String(iso8601SecondsEnd - 1, true), "9999-12-31T23:59:59.000Z");
    EXPECT_EQ(parseIso8601("0000-01-01T00:00:00Z"), earliestIso8601Seconds);
    EXPECT_EQ(parseIso8601("9999-12-31T23:59:59Z"), iso8601SecondsEnd - 1);
    // The values include the end itself and 9.3e18, just above what a 64-bit signed integer holds.
    // Times too late are written as the last millisecond, .999, and their negatives as the first
    // instant of year 0.
    for (const double far : {1e300, iso8601SecondsEnd, 9.3e18, std::numeric_limits<double>::max()}) {
        EXPECT_FALSE(isIso8601Representable(far)) << far;
        EXPECT_EQ(iso8601String(far), "9999-12-31T23:59:59Z") << far;
        EXPECT_EQ(iso8601String(far, true), "9999-12-31T23:59:59.999Z") << far;
        EXPECT_FALSE(isIso8601Representable(-far)) << -far;
        EXPECT_EQ(iso8601String(-far, true), "0000-01-01T00:00:00.000Z") << -far;
    }
    // Infinity is not clamped to an end as large finite values are; it is written as the epoch.
    EXPECT_EQ(iso8601String(std::numeric_limits<double>::infinity()), "1970-01-01T00:00:00Z");
    EXPECT_TRUE(isIso8601Representable(0));
}

TEST(Base64, StandardAlphabetWithStrictDecoding) {
    const std::vector<std::uint8_t> bytes{'f', 'o', 'o', 'b', 'a', 'r'};
    const struct {
        std::size_t length;
        const char* text;
    } cases[] = {{0, ""}, {1, "Zg=="}, {2, "Zm8="}, {3, "Zm9v"}, {6, "Zm9vYmFy"}};
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(c.length));
        EXPECT_EQ(base64Encode(prefix), c.text);
        EXPECT_EQ(base64Decode(c.text), prefix);
    }
    // The bits regroup as 62, 63 and 60, giving "+", "/" and "8", so both symbols of the standard
    // alphabet are covered; one "=" fills the group.
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
    // Missing or misplaced padding, text after padding, white space and the URL alphabet's "-" are
    // refused, not skipped.
    for (const char* bad : {"Zg=", "Zg", "Zm9v\n", "Z===", "Zg==Zg==", "Zm9v YmFy", "Zm-v", "=Zm9"}) {
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace zentavo
