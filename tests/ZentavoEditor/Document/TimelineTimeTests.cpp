/*
 * Tests the integer time line: seconds become whole ticks, a million to the second, and all later
 * sums are checked for overflow and negative results. Ranges build on these times as a start and a
 * positive duration whose end must also fit. Each failure has its own error case, and decoding
 * raises those same cases, while JSON of the wrong shape gives a decoding error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "ZentavoEditor/EditorTestSupport.h"
#include "ZentavoEditor/Document/TimelineTime.h"
#include "ZentavoEditor/Document/TimelineTimeError.h"

namespace zentavo::editor {

namespace timeline_time_tests {
namespace {

using testing::thrown;
// The largest time a tick count can hold. Adding a single tick to it must fail instead of wrapping
// round.
constexpr std::int64_t maxTicks = std::numeric_limits<std::int64_t>::max();

TimelineTime ticks(std::int64_t count) { return TimelineTime(count); }
TimelineTime seconds(double value) { return TimelineTime::fromSeconds(value); }
// Throws when the start is negative, the duration is not positive or the end does not fit, so the
// tests call it inside thrown.
TimelineRange range(std::int64_t start, std::int64_t duration) { return TimelineRange(ticks(start), ticks(duration)); }

TEST(TimelineTime, ConvertsSecondsRoundingHalvesAwayFromZero) {
    // 0.0000025 s is 2.5 ticks and becomes 3, and 0.0000005 s is half a tick and becomes 1. The
    // last row is the double just below the limit: doubles of that size in ticks lie 1024 apart,
    // so the product lands on 2^63 - 2048.
    const struct {
        double seconds;
        std::int64_t ticks;
    } cases[] = {
        {1.0, 1'000'000},
        {0.0, 0},
        {-0.0, 0},
        {std::numeric_limits<double>::denorm_min(), 0},
        {0.0000025, 3},
        {0.0000004, 0},
        {0.0000005, 1},
        {std::nextafter(9223372036854.775808, 0.0), 9223372036854773760},
    };
    for (const auto& c : cases) EXPECT_EQ(seconds(c.seconds).ticks(), c.ticks) << c.seconds;

    // As a double this product reaches 2^63, one more than maxTicks, so it must be refused before
    // the conversion to an integer.
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)seconds(9223372036854.775808); }), TimelineTimeError::overflow());
    // A negative number of seconds counts as invalid input and reports the seconds given, unlike a
    // negative tick count, which gives negativeTime.
    for (const double bad : {-0.000001, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(thrown<TimelineTimeError>([&] { (void)seconds(bad); }), TimelineTimeError::invalidSeconds(bad));
    }
    // NaN never equals itself, so comparing errors cannot work here. The test looks at the error
    // case and then at its payload, and the assertions keep a wrong case from reaching std::get.
    const auto nan = thrown<TimelineTimeError>([] { (void)seconds(std::nan("")); });
    ASSERT_TRUE(nan);
    ASSERT_TRUE(std::holds_alternative<TimelineTimeError::InvalidSeconds>(nan->errorCase()));
    EXPECT_TRUE(std::isnan(std::get<TimelineTimeError::InvalidSeconds>(nan->errorCase()).seconds));
    EXPECT_NE(*nan, *nan);  // a NaN payload is never equal
    EXPECT_EQ(ticks(1'500'000).seconds(), 1.5);
}

TEST(TimelineTime, ArithmeticIsChecked) {
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)ticks(-1); }), TimelineTimeError::negativeTime(-1));
    EXPECT_EQ(ticks(maxTicks).ticks(), maxTicks);
    EXPECT_EQ(TimelineTime::zero.ticks(), 0);
    EXPECT_EQ(ticks(2).adding(ticks(3)), ticks(5));
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)ticks(maxTicks).adding(ticks(1)); }), TimelineTimeError::overflow());
    EXPECT_EQ(ticks(5).subtracting(ticks(2)), ticks(3));
    // The error carries the result that would have come out, 2 - 5 = -3.
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)ticks(2).subtracting(ticks(5)); }), TimelineTimeError::negativeTime(-3));
    // The distance is a plain tick count and does not depend on the order of the two times. It
    // cannot overflow, because both times lie between 0 and maxTicks.
    EXPECT_EQ(ticks(2).distance(ticks(5)), 3);
    EXPECT_EQ(ticks(5).distance(ticks(2)), 3);
    EXPECT_EQ(ticks(0).distance(ticks(maxTicks)), maxTicks);
}

TEST(TimelineRange, ChecksDurationBeforeEnd) {
    // A zero duration is refused even where the end would still fit.
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)range(maxTicks, 0); }), TimelineTimeError::nonPositiveDuration());
    // The end may be maxTicks itself; one tick more overflows.
    EXPECT_EQ(range(maxTicks - 1, 1).end(), ticks(maxTicks));
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)range(maxTicks, 1); }), TimelineTimeError::overflow());
}

TEST(TimelineRange, ContainsAndIntersectsAreHalfOpen) {
    // The range 10+5 holds ticks 10 to 14. Its end, 15, is already outside.
    const TimelineRange r = range(10, 5);
    EXPECT_TRUE(r.contains(ticks(10)));
    EXPECT_TRUE(r.contains(ticks(14)));
    EXPECT_FALSE(r.contains(ticks(15)));
    EXPECT_FALSE(r.contains(ticks(9)));
    // Ranges that only touch do not intersect: 15+5 starts where this one ends, and 5+5 ends where
    // it starts. 14+1 shares the single tick 14.
    const struct {
        TimelineRange other;
        bool intersects;
    } cases[] = {
        {range(15, 5), false}, {range(5, 5), false}, {range(10, 5), true},
        {range(14, 1), true},  {range(0, 100), true}, {range(12, 1), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.intersects(c.other), c.intersects) << c.other.start().ticks();
        // The answer has to be the same from either side.
        EXPECT_EQ(c.other.intersects(r), c.intersects);
    }
}

TEST(TimelineRange, ShiftsWithinZeroAndTheLargestTick) {
    EXPECT_EQ(range(10, 5).shifted(-10), range(0, 5));
    EXPECT_EQ(range(10, 5).shifted(7), range(17, 5));
    // 10 - 11 = -1, and the error reports that shifted start.
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)range(10, 5).shifted(-11); }), TimelineTimeError::negativeTime(-1));
    // The most negative offset reports an overflow, not a negative time, even though the start is
    // 0.
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)range(0, 5).shifted(std::numeric_limits<std::int64_t>::min()); }),
              TimelineTimeError::overflow());
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)range(10, 5).shifted(maxTicks); }), TimelineTimeError::overflow());
    // The start fits, the end does not.
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)range(0, 5).shifted(maxTicks - 4); }), TimelineTimeError::overflow());
}

TEST(TimelineRange, JsonAppliesTheRulesWithTheTimeErrors) {
    EXPECT_EQ(json::encode(range(1, 2)), R"({"start":1,"duration":2})");
    // Keys may come in any order, and unknown ones are ignored.
    EXPECT_EQ(json::decode<TimelineRange>(R"({"duration":2,"start":1,"extra":true})"), range(1, 2));
    EXPECT_EQ(json::encode(ticks(42)), "42");
    EXPECT_EQ(json::decode<TimelineTime>("42"), ticks(42));
    // These texts are well-formed, so it is the time rules that fail. The start -5 is refused
    // although the range would end at 5.
    const struct {
        std::string text;
        TimelineTimeError error;
    } failures[] = {
        {R"({"start":0,"duration":0})", TimelineTimeError::nonPositiveDuration()},
        {R"({"start":-5,"duration":10})", TimelineTimeError::negativeTime(-5)},
        {R"({"start":9223372036854775807,"duration":1})", TimelineTimeError::overflow()},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(thrown<TimelineTimeError>([&] { (void)json::decode<TimelineRange>(f.text); }), f.error) << f.text;
    }
    EXPECT_EQ(thrown<TimelineTimeError>([] { (void)json::decode<TimelineTime>("-3"); }), TimelineTimeError::negativeTime(-3));
    EXPECT_EQ(testing::decodingErrorKind<TimelineRange>(R"({"start":0})"), json::DecodingError::Kind::keyNotFound);
    // A fraction is a number with an unusable value, and quoted digits are the wrong type. Neither
    // is converted.
    EXPECT_EQ(testing::decodingErrorKind<TimelineTime>("1.5"), json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(testing::decodingErrorKind<TimelineTime>("\"1\""), json::DecodingError::Kind::typeMismatch);
}

}  // namespace
}  // namespace timeline_time_tests

}  // namespace zentavo::editor
