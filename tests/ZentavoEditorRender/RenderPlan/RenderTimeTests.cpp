/*
 * Checks the conversion, arithmetic and range rules of times counted in whole ticks, 600,000 to
 * the second. Finite results beyond the int64 limits stop at the nearest limit instead of
 * wrapping.
 */
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zentavo::render {
namespace {

TEST(RenderTimeTest, SecondsRoundToTheNearestTickWithHalvesAwayFromZero) {
    // Divided by 600,000, the small inputs are fractions of a tick: 2.5 ticks become 3, where
    // rounding halves to even would give 2. NaN and the infinities give 0, but a finite value that
    // is too large gives the limit.
    const struct {
        double seconds;
        std::int64_t ticks;
    } cases[] = {
        {1.0, 600'000},
        {-2.5, -1'500'000},
        {0.5 / 600'000, 1},
        {-0.5 / 600'000, -1},
        {2.5 / 600'000, 3},
        {0.4 / 600'000, 0},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RenderTime::fromSeconds(c.seconds).ticks(), c.ticks) << c.seconds;
    }
    EXPECT_EQ(RenderTime::fromSeconds(1.0).seconds(), 1.0);
}

TEST(RenderTimeTest, ArithmeticSaturatesInsteadOfWrapping) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ((RenderTime(5) + RenderTime(7)).ticks(), 12);
    EXPECT_EQ((RenderTime(5) - RenderTime(7)).ticks(), -2);
    EXPECT_EQ((RenderTime(max) + RenderTime(1)).ticks(), max);
    EXPECT_EQ((RenderTime(min) + RenderTime(-1)).ticks(), min);
    EXPECT_EQ((RenderTime(min) - RenderTime(1)).ticks(), min);
    EXPECT_EQ((RenderTime(max) - RenderTime(-1)).ticks(), max);
    // A sum that stopped at the limit looks like a normal value; sumFits tells the two apart.
    EXPECT_FALSE(sumFits(RenderTime(max), RenderTime(1)));
    EXPECT_TRUE(sumFits(RenderTime(max), RenderTime(0)));
}

TEST(RenderTimeRangeTest, IsHalfOpen) {
    const RenderTimeRange range{RenderTime(10), RenderTime(5)};
    EXPECT_EQ(range.end(), RenderTime(15));
    EXPECT_TRUE(range.contains(RenderTime(10)));
    EXPECT_TRUE(range.contains(RenderTime(14)));
    EXPECT_FALSE(range.contains(RenderTime(15)));
    EXPECT_FALSE(range.contains(RenderTime(9)));

    const RenderTimeRange empty = RenderTimeRange::fromSeconds(1, 0);
    EXPECT_EQ(empty.start, RenderTime(600'000));
    // With zero length the start equals the end, so not even the start is inside.
    EXPECT_FALSE(empty.contains(RenderTime(600'000)));
    // The end is 7, before the start; 8 lies between them and is still outside.
    EXPECT_FALSE((RenderTimeRange{RenderTime(10), RenderTime(-3)}.contains(RenderTime(8))));
}

}  // namespace
}  // namespace zentavo::render
