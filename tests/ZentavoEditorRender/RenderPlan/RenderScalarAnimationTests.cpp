/*
 * Checks how an animated number is evaluated at a given time. Before the first keyframe the
 * default applies, between two keyframes the earlier one's curve leads to the later value, and
 * from the last keyframe on its value is held. A transform animation evaluates its five components
 * in this way, each by itself.
 */
#include "ZentavoEditorRender/RenderPlan/RenderScalarAnimation.h"

#include <gtest/gtest.h>

namespace zentavo::render {
namespace {

RenderScalarAnimation twoKeyframes(RenderInterpolation first, RenderInterpolation second = RenderInterpolation::linear) {
    // The default 7 lies outside the keyframe values 1 to 3, so a result of 7 can come from the
    // default alone.
    return {7, {{RenderTime(100), 1, first}, {RenderTime(200), 3, second}}};
}

TEST(RenderScalarAnimationTest, WithoutKeyframesGivesTheDefaultEverywhere) {
    const RenderScalarAnimation animation{4.5, {}};
    for (std::int64_t t : {-1'000, 0, 1'000'000}) EXPECT_EQ(animation.value(RenderTime(t)), 4.5);
}

TEST(RenderScalarAnimationTest, CurvesFollowTheEarlierKeyframe) {
    // At 150 the progress is one half and the values go from 1 to 3: easeIn covers a quarter of
    // the way, 1 + 2 * 0.25 = 1.5, and easeOut three quarters, 2.5. Hold stays at 1 until tick 199
    // and jumps at 200.
    const struct {
        RenderInterpolation curve;
        std::int64_t time;
        double value;
    } cases[] = {
        {RenderInterpolation::linear, 99, 7},     {RenderInterpolation::linear, 100, 1},
        {RenderInterpolation::linear, 150, 2},    {RenderInterpolation::linear, 200, 3},
        {RenderInterpolation::linear, 10'000, 3}, {RenderInterpolation::easeIn, 150, 1.5},
        {RenderInterpolation::easeOut, 150, 2.5}, {RenderInterpolation::easeInOut, 150, 2.0},
        {RenderInterpolation::hold, 100, 1},      {RenderInterpolation::hold, 199, 1},
        {RenderInterpolation::hold, 200, 3},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(twoKeyframes(c.curve).value(RenderTime(c.time)), c.value)
            << storedValue(c.curve) << " at " << c.time;
        // The later keyframe's curve plays no part between the two.
        EXPECT_DOUBLE_EQ(twoKeyframes(c.curve, RenderInterpolation::hold).value(RenderTime(c.time)), c.value);
    }
}

TEST(RenderScalarAnimationTest, ConstructorSortsStablyButTheFieldKeepsItsOrder) {
    const RenderScalarKeyframe late{RenderTime(200), 3, RenderInterpolation::linear};
    const RenderScalarKeyframe early{RenderTime(100), 1, RenderInterpolation::linear};
    const RenderScalarAnimation sorted{7, {late, early}};
    EXPECT_EQ(sorted.keyframes, (std::vector{early, late}));

    RenderScalarAnimation unsorted = sorted;
    // Assigning the field goes around the constructor's sort, and value() reads the list as stored
    // without sorting it again.
    unsorted.keyframes = {late, early};
    EXPECT_EQ(unsorted.value(RenderTime(150)), 7);  // earlier than the first stored keyframe
    EXPECT_EQ(unsorted.value(RenderTime(250)), 1);  // no stored keyframe is later
}

TEST(RenderScalarAnimationTest, RepeatedTimesApproachTheFirstAndHoldTheLast) {
    const RenderScalarAnimation animation{
        9,
        {{RenderTime(0), 0, RenderInterpolation::linear},
         {RenderTime(100), 1, RenderInterpolation::linear},
         {RenderTime(100), 5, RenderInterpolation::linear}}};
    // The rise from 0 aims at the first keyframe at 100, so halfway gives 0.5 and not 2.5; at 100
    // itself the last one, 5, takes over.
    EXPECT_DOUBLE_EQ(animation.value(RenderTime(50)), 0.5);
    EXPECT_EQ(animation.value(RenderTime(100)), 5);
    EXPECT_EQ(animation.value(RenderTime(1'000)), 5);
}

TEST(RenderScalarAnimationTest, ExtremeKeyframeTimesStayInRange) {
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const RenderScalarAnimation animation{
        0, {{RenderTime(min), 0, RenderInterpolation::linear}, {RenderTime(max), 10, RenderInterpolation::linear}}};
    // The keyframes are 2^64 - 1 ticks apart, more than an int64 can hold, so the result is
    // required to stay between the two values rather than to be the exact midpoint.
    const double value = animation.value(RenderTime(0));
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 10);
}

TEST(RenderTransformAnimationTest, EvaluatesEachComponent) {
    const RenderTransformAnimation empty{{0, {}}, {0, {}}, {1, {}}, {1, {}}, {0, {}}};
    EXPECT_EQ(empty.value(RenderTime(123)), RenderTransform::identity());

    RenderTransformAnimation moving = empty;
    moving.translationY = {0, {{RenderTime(0), 0, RenderInterpolation::linear}, {RenderTime(10), 20, {}}}};
    moving.rotationDegrees = {45, {}};
    EXPECT_EQ(moving.value(RenderTime(5)), (RenderTransform{{0, 10}, 1, 1, 45}));
}

}  // namespace
}  // namespace zentavo::render
