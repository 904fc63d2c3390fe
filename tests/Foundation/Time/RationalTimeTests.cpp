/*
 * Pins down the arithmetic of times held as a whole number of ticks over a timescale: comparison,
 * rescaling, conversion from seconds, sums and differences. The special times (invalid, indefinite
 * and the two infinities) are checked beside the ordinary ones. Results too large to hold are
 * expected to become an infinity or take a coarser timescale instead of wrapping, and after
 * rescaling or adding the rounded flag has to tell whether the value is still exact.
 */
#include "Foundation/Time/RationalTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zentavo;

namespace {

RationalTime t(std::int64_t value, std::int32_t timescale) {
    return RationalTime::make(value, timescale);
}

}  // namespace

// Cross-multiplying shows the expected signs: -1/3 against -333333/1000000 compares -1000000 with
// -999999, so the first is smaller, though the two differ by less than a millionth of a second.
TEST(RationalTime, ComparesExactlyAcrossTimescales) {
    struct Case {
        RationalTime a;
        RationalTime b;
        int expected;
    };
    // Multiplied by a timescale near a billion, this value needs more than 64 bits, so a
    // comparison made in doubles could lose the single tick that separates two of the rows below.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {t(1, 30), t(2, 60), 0},
        {t(1, 30), t(20000, 600000), 0},
        {t(1999, 1000), t(60, 30), -1},
        {t(-1, 3), t(-333333, 1000000), -1},
        // Cross products beyond 64 bits must still be exact.
        {t(big, 1000000000), t(big - 1, 1000000000), 1},
        {t(big, 999999999), t(big, 1000000000), 1},
        // The strict order of special times.
        {RationalTime::negativeInfinityTime(), t(std::numeric_limits<std::int64_t>::min(), 1), -1},
        {t(big, 1), RationalTime::indefiniteTime(), -1},
        {RationalTime::indefiniteTime(), RationalTime::infinity(), -1},
        {RationalTime::infinity(), RationalTime::invalid(), -1},
        {RationalTime::invalid(), RationalTime::invalid(), 0},
        {RationalTime::infinity(), RationalTime::infinity(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.description() + " vs " + c.b.description());
        EXPECT_EQ(RationalTime::compare(c.a, c.b), c.expected);
        EXPECT_EQ(RationalTime::compare(c.b, c.a), -c.expected);
    }
    EXPECT_TRUE(t(1, 30) == t(2, 60));
    // Equality is about the moment, identity about the stored value and timescale: 1/30 and 2/60
    // are equal but not identical.
    EXPECT_FALSE(t(1, 30).isIdenticalTo(t(2, 60)));
    EXPECT_LT(t(59, 30), t(2, 1));
}

TEST(RationalTime, ConvertsScaleWithEachRounding) {
    using R = RationalTime::Rounding;
    struct Case {
        RationalTime time;
        std::int32_t timescale;
        R rounding;
        std::int64_t value;
        bool rounded;
    };
    // -1/3 at timescale 10 is -3.33 ticks: toward zero and toward positive infinity give -3, away
    // from zero and toward negative infinity give -4. The flag stays false where the result is a
    // whole number of ticks, as in 7 s times 600000.
    const Case cases[] = {
        {t(1999, 1000), 30, R::towardZero, 59, true},         // 1.999 s at 30 fps: slot 59
        {t(2000, 1000), 30, R::towardZero, 60, false},        // 2.0 s: slot 60
        {t(1, 96000), 48000, R::halfAwayFromZero, 1, true},   // half rounds away from zero
        {t(-1, 96000), 48000, R::halfAwayFromZero, -1, true},
        {t(1, 3), 10, R::halfAwayFromZero, 3, true},
        {t(-1, 3), 10, R::towardZero, -3, true},
        {t(-1, 3), 10, R::awayFromZero, -4, true},
        {t(-1, 3), 10, R::towardPositiveInfinity, -3, true},
        {t(-1, 3), 10, R::towardNegativeInfinity, -4, true},
        {t(1, 3), 10, R::towardPositiveInfinity, 4, true},
        {t(123456789, 1000000000), 48000, R::halfAwayFromZero, 5926, true},
        {t(7, 1), 600000, R::halfAwayFromZero, 4200000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.description() + " to " + std::to_string(c.timescale));
        const auto converted = c.time.convertScale(c.timescale, c.rounding);
        EXPECT_EQ(converted.value, c.value);
        EXPECT_EQ(converted.timescale, c.timescale);
        EXPECT_EQ(converted.wasRounded(), c.rounded);
        EXPECT_TRUE(converted.isNumeric());
    }
    EXPECT_TRUE(RationalTime::infinity().convertScale(30).isPositiveInfinity());
    EXPECT_FALSE(RationalTime::invalid().convertScale(30).isValid());
    // The product would be a thousand times the 64-bit limit, so it turns into positive infinity.
    EXPECT_TRUE(t(std::numeric_limits<std::int64_t>::max(), 1).convertScale(1000).isPositiveInfinity());
}

TEST(RationalTime, MakesTimesFromSeconds) {
    struct Case {
        double seconds;
        std::int32_t timescale;
        std::int64_t value;
        std::int32_t resultTimescale;
    };
    // In the last row 1e12 s at a billion ticks per second needs 1e21 ticks. Seven halvings bring
    // the timescale to 7812500 and the value to 7.8125e18, below the 64-bit limit of about
    // 9.22e18; six would still give 1.5625e19.
    const Case cases[] = {
        {1.0 / 30.0, 600000, 20000, 600000},
        {1.0 / 29.97, 600000, 20020, 600000},
        {0.35, 1000000000, 350000000, 1000000000},
        {-2.5, 2, -5, 2},
        {1e12, 1000000000, 7812500000000000000, 7812500},  // halved until the value fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto time = RationalTime::fromSeconds(c.seconds, c.timescale);
        EXPECT_EQ(time.value, c.value);
        EXPECT_EQ(time.timescale, c.resultTimescale);
    }
    EXPECT_FALSE(RationalTime::fromSeconds(std::nan(""), 600).isValid());
    EXPECT_TRUE(RationalTime::fromSeconds(-INFINITY, 600).isNegativeInfinity());
    EXPECT_DOUBLE_EQ(t(3, 2).seconds(), 1.5);
    EXPECT_TRUE(std::isnan(RationalTime::indefiniteTime().seconds()));
    EXPECT_TRUE(std::isnan(RationalTime::invalid().seconds()));
    EXPECT_EQ(RationalTime::infinity().seconds(), INFINITY);
    EXPECT_FALSE(RationalTime::make(1, 0).isValid());
}

TEST(RationalTime, AddsAndSubtractsExactly) {
    // The least common multiple of 30 and 48000 is 48000, so 1/30 becomes 1600 ticks and the sum
    // is 1601 with nothing rounded.
    const auto sum = t(1, 30) + t(1, 48000);
    EXPECT_EQ(sum.value, 1601);
    EXPECT_EQ(sum.timescale, 48000);
    EXPECT_FALSE(sum.wasRounded());
    const auto sameScale = t(1, 30) + t(1, 30);
    EXPECT_EQ(sameScale.value, 2);
    EXPECT_EQ(sameScale.timescale, 30);
    EXPECT_EQ(t(5, 48000) - t(1, 30), t(-1595, 48000));
    // An LCM beyond the largest timescale falls back to it, rounding.
    const auto rounded = t(1, 1000000007) + t(1, 999999937);
    EXPECT_EQ(rounded.timescale, RationalTime::maxTimescale);
    EXPECT_TRUE(rounded.wasRounded());
    EXPECT_NEAR(rounded.seconds(), 2e-9, 1.0 / RationalTime::maxTimescale);

    // Opposite infinities have no meaningful sum, while one infinity outweighs a finite time, and
    // an indefinite or invalid operand carries through.
    EXPECT_FALSE((RationalTime::infinity() + RationalTime::negativeInfinityTime()).isValid());
    EXPECT_TRUE((RationalTime::infinity() + t(1, 1)).isPositiveInfinity());
    EXPECT_TRUE((t(1, 1) - RationalTime::infinity()).isNegativeInfinity());
    EXPECT_TRUE((RationalTime::indefiniteTime() + t(1, 1)).isIndefinite());
    EXPECT_FALSE((RationalTime::invalid() + t(1, 1)).isValid());
    EXPECT_TRUE((t(std::numeric_limits<std::int64_t>::max(), 1) + t(1, 1)).isPositiveInfinity());
    EXPECT_EQ(t(3, 30).multipliedByRatio(1, 2), t(2, 30));  // 1.5 rounds away from zero
    EXPECT_EQ(minimum(t(1, 2), t(1, 3)), t(1, 3));
    EXPECT_EQ(maximum(t(1, 2), RationalTime::infinity()), RationalTime::infinity());
    EXPECT_EQ(t(-3, 4).absolute(), t(3, 4));
}
