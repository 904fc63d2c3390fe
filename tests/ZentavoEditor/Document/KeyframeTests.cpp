/*
 * Covers the path from a single keyframe to a value on a track. A track sorts its keyframes by
 * time, refuses duplicates and invalid values, and then answers value(time) with its default
 * before the first keyframe, a curve-shaped blend between two, and the last value afterwards.
 * Decoding passes through the same checks, so a file cannot yield a track that the constructor
 * would refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ZentavoEditor/Document/EditorGeometry.h"
#include "ZentavoEditor/Document/Keyframes.h"
#include "ZentavoEditor/Document/VisualLayerProperties.h"
#include "ZentavoEditor/EditorTestSupport.h"

namespace zentavo::editor {

namespace keyframe_tests {
namespace {

using testing::thrown;
using Curve = KeyframeInterpolation;

TimelineTime at(double seconds) { return TimelineTime::fromSeconds(seconds); }
// Builds a keyframe from seconds. It throws for a value that is not finite, so a bad value fails
// here, before any track exists.
Keyframe<double> key(double seconds, double value, Curve curve = Curve::linear) { return {at(seconds), value, curve}; }

TEST(KeyframeInterpolation, ClampsAndAppliesTheCurve) {
    // At half progress easeIn gives 0.5 * 0.5 = 0.25 and easeOut gives 1 - 0.5 * 0.5 = 0.75. These
    // numbers are exact in binary, which is why plain equality works. Progress outside 0 to 1 is
    // clamped before the curve applies.
    const struct {
        double progress;
        double linear, easeIn, easeOut, easeInOut;
    } cases[] = {
        {-0.5, 0, 0, 0, 0},
        {1.5, 1, 1, 1, 1},
        {0.5, 0.5, 0.25, 0.75, 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply(Curve::linear, c.progress), c.linear);
        EXPECT_EQ(apply(Curve::easeIn, c.progress), c.easeIn);
        EXPECT_EQ(apply(Curve::easeOut, c.progress), c.easeOut);
        EXPECT_EQ(apply(Curve::easeInOut, c.progress), c.easeInOut);
    }
    // Progress 2 gives 0 + (10 - 0) * 2 = 20, so callers that want to stay between the end values
    // must clamp first, as apply does.
    EXPECT_EQ(interpolate(0.0, 10.0, 2.0), 20.0);  // no clamping below the curve
    const auto curves = allCases<Curve>();
    // The names are the stored form, so renaming or reordering a curve shows up here.
    EXPECT_EQ(json::encode(std::vector<Curve>(curves.begin(), curves.end())), R"(["linear","easeIn","easeOut","easeInOut"])");
}

TEST(KeyframeTrack, EvaluatesWithTheEarlierKeyframesCurve) {
    // The second keyframe's curve differs from the first in most rows, so using the wrong one
    // would change atHalf. With easeIn first, 1.5 s is half way from 1 s to 2 s, giving 10 * 0.25
    // = 2.5.
    const struct {
        Curve first, second;
        double atHalf;
    } curves[] = {
        {Curve::linear, Curve::linear, 5},
        {Curve::easeIn, Curve::linear, 2.5},
        {Curve::easeOut, Curve::easeIn, 7.5},
        {Curve::easeInOut, Curve::easeOut, 5},
    };
    for (const auto& c : curves) {
        const KeyframeTrack<double> track(5, {key(1, 0, c.first), key(2, 10, c.second)});
        EXPECT_EQ(track.value(at(0.5)), 5);  // the default, not the first keyframe
        EXPECT_EQ(track.value(at(1)), 0);
        EXPECT_EQ(track.value(at(1.5)), c.atHalf);
        EXPECT_EQ(track.value(at(2)), 10);
        EXPECT_EQ(track.value(at(3)), 10);
    }
    const KeyframeTrack<double> single(1, {key(2, 7)});
    // A tick is a millionth of a second, so this is the last tick before the keyframe at 2 s and
    // still gets the default.
    EXPECT_EQ(single.value(TimelineTime(1'999'999)), 1);
    EXPECT_EQ(single.value(at(2)), 7);
    EXPECT_EQ(single.value(at(100)), 7);

    const KeyframeTrack<Point2D> points(Point2D{0, 0}, {{at(0), Point2D{0, 0}}, {at(2), Point2D{4, -8}}});
    // Points blend per coordinate: half way from (0, 0) to (4, -8) is (2, -4). Leaving out the
    // curve means linear.
    EXPECT_EQ(points.value(at(1)), (Point2D{2, -4}));
}

TEST(KeyframeTrack, SortsAndRejectsDuplicateTimesAndInvalidValues) {
    const KeyframeTrack<double> track(0, {key(2, 2), key(1, 1), key(3, 3)});
    std::vector<std::int64_t> times;
    for (const auto& k : track.keyframes()) times.push_back(k.time().ticks());
    EXPECT_EQ(times, (std::vector<std::int64_t>{1'000'000, 2'000'000, 3'000'000}));

    // Both 3 s and 5 s occur twice; the error names 3 s.
    EXPECT_EQ(thrown<KeyframeError>([] { KeyframeTrack<double>(0, {key(3, 0), key(5, 0), key(3, 1), key(5, 1)}); }),
              KeyframeError::duplicateTime(at(3)));
    EXPECT_EQ(thrown<KeyframeError>([] { KeyframeTrack<double>(std::nan("")); }), KeyframeError::invalidValue());
    EXPECT_EQ(thrown<KeyframeError>([] { (void)key(1, std::numeric_limits<double>::infinity()); }), KeyframeError::invalidValue());
    // The default value is checked as well as the keyframes, here a transform whose x scale is 0.
    EXPECT_EQ(thrown<KeyframeError>([] { KeyframeTrack<LayerTransform>(LayerTransform{{0.5, 0.5}, {0, 1}, 0}); }),
              KeyframeError::invalidValue());
}

TEST(KeyframeTrack, FitsWhenNoKeyframeLiesAfterTheDuration) {
    // A track without keyframes fits any duration, even zero. Otherwise the limit is inclusive: a
    // last keyframe at 2 s fits a duration of 2 s but not one that is a tick shorter.
    EXPECT_TRUE(KeyframeTrack<double>(1).fits(TimelineTime::zero));
    EXPECT_EQ(KeyframeTrack<double>(3).value(at(9)), 3);
    const KeyframeTrack<double> track(0, {key(1, 1), key(2, 2)});
    EXPECT_TRUE(track.fits(at(2)));
    EXPECT_FALSE(track.fits(TimelineTime(1'999'999)));
}

TEST(KeyframeTrack, JsonDefaultsAndRechecks) {
    const KeyframeTrack<double> track(1, {key(0, 0, Curve::easeIn), key(2, 1)});
    const std::string text =
        R"({"defaultValue":1,"keyframes":[{"time":0,"value":0,"interpolation":"easeIn"},{"time":2000000,"value":1,"interpolation":"linear"}]})";
    EXPECT_EQ(json::encode(track), text);
    EXPECT_EQ(json::decode<KeyframeTrack<double>>(text), track);

    // A missing keyframes key and an explicit null both mean no keyframes, whereas defaultValue is
    // required, as the last check shows.
    EXPECT_EQ(json::decode<KeyframeTrack<double>>(R"({"defaultValue":4})"), KeyframeTrack<double>(4));
    EXPECT_EQ(json::decode<KeyframeTrack<double>>(R"({"defaultValue":4,"keyframes":null})"), KeyframeTrack<double>(4));
    // Stored order does not matter, since decoding sorts too. A null interpolation reads as
    // linear.
    const auto unsorted = json::decode<KeyframeTrack<double>>(
        R"({"defaultValue":0,"keyframes":[{"time":5,"value":1},{"time":1,"value":2,"interpolation":null}]})");
    EXPECT_EQ(unsorted, KeyframeTrack<double>(0, {Keyframe<double>(TimelineTime(1), 2), Keyframe<double>(TimelineTime(5), 1)}));

    EXPECT_EQ(thrown<KeyframeError>([] {
                  (void)json::decode<KeyframeTrack<double>>(R"({"defaultValue":0,"keyframes":[{"time":5,"value":1},{"time":5,"value":2}]})");
              }),
              KeyframeError::duplicateTime(TimelineTime(5)));
    // Top 0.6 and bottom 0.4 add up to 1, which leaves no height, so the crop is invalid as a
    // default value.
    EXPECT_EQ(thrown<KeyframeError>([] {
                  (void)json::decode<KeyframeTrack<CropInsets>>(R"({"defaultValue":{"top":0.6,"leading":0,"bottom":0.4,"trailing":0}})");
              }),
              KeyframeError::invalidValue());
    EXPECT_EQ(testing::decodingErrorKind<Keyframe<double>>(R"({"time":0,"value":1,"interpolation":"bounce"})"),
              json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(testing::decodingErrorKind<Keyframe<double>>(R"({"time":0})"), json::DecodingError::Kind::keyNotFound);
    EXPECT_EQ(testing::decodingErrorKind<KeyframeTrack<double>>(R"({"keyframes":[]})"), json::DecodingError::Kind::keyNotFound);
}

}  // namespace
}  // namespace keyframe_tests

}  // namespace zentavo::editor
