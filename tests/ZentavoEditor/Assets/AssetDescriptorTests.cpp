/*
 * Pins down which asset descriptors can exist and which can exist but break the asset rule. Video
 * and audio descriptors refuse bad values by throwing from the constructor, and decoding JSON runs
 * into the same checks. Text, shape, animation, caption and generated descriptors are built freely
 * and judged afterwards by satisfiesAssetRule. The remaining tests fix the JSON form, the order of
 * the kinds and the duration that a descriptor has by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ZentavoEditor/Assets/EditorAssetDescriptor.h"
#include "ZentavoEditor/Assets/EditorAssetError.h"
#include "ZentavoEditor/Document/TimelineTimeError.h"
#include "ZentavoEditor/EditorTestSupport.h"

namespace zentavo::editor {
namespace {

using testing::encoded;
using testing::thrown;
constexpr double inf = std::numeric_limits<double>::infinity();

TimelineTime seconds(double value) { return TimelineTime::fromSeconds(value); }
// Takes an end for readability, while a range stores start and duration: cue(5, 7) becomes start 5
// with duration 2.
CaptionCue cue(double start, double end) {
    return {TimelineRange(seconds(start), seconds(end).subtracting(seconds(start))), "text", std::nullopt};
}
// The defaults satisfy the asset rule, so a case that changes one argument fails for that argument
// alone.
TextStyle style(std::string family = "system-ui", double size = 24) {
    return {std::move(family), size, RGBAColor::black, RGBAColor::clear, TextAlignment::center};
}

TEST(VideoAssetDescriptor, ChecksDurationThenFrameRate) {
    EXPECT_EQ(VideoAssetDescriptor(TimelineTime(1), PixelSize(1, 1), std::nullopt, false).duration(), TimelineTime(1));
    for (const double rate : {0.0001, 1'000'000.0, 29.97}) {
        EXPECT_EQ(VideoAssetDescriptor(seconds(1), PixelSize(1, 1), rate, true).nominalFrameRate(), rate);
    }
    // Both values are bad here. Getting the duration error shows that the duration is checked
    // before the frame rate.
    EXPECT_EQ(thrown<EditorAssetError>([] { VideoAssetDescriptor(TimelineTime::zero, PixelSize(1, 1), std::nan(""), false); }),
              EditorAssetError::nonPositiveAssetDuration());
    // A rate has to be finite and above zero. The error carries the refused rate, so each case
    // expects its own value back.
    for (const double rate : {0.0, -24.0, inf}) {
        EXPECT_EQ(thrown<EditorAssetError>([&] { VideoAssetDescriptor(seconds(1), PixelSize(1, 1), rate, false); }),
                  EditorAssetError::invalidFrameRate(rate));
    }
}

TEST(VideoAssetDescriptor, JsonDefaultsHasAudioAndRechecks) {
    // Leaves out hasAudio and nominalFrameRate: the first becomes false, the second stays without
    // a value.
    const auto video = json::decode<VideoAssetDescriptor>(R"({"duration":5,"pixelSize":{"width":2,"height":2}})");
    EXPECT_FALSE(video.hasAudio());
    EXPECT_FALSE(video.nominalFrameRate());
    // Writing is not a mirror of reading: hasAudio is written even though it was missing from the
    // input, while the absent frame rate is left out.
    EXPECT_EQ(encoded(video), R"({"duration":5,"pixelSize":{"width":2,"height":2},"hasAudio":false})");
    // Duration 0 and rate -1 are both wrong, and the duration is reported first, as in the
    // constructor. The error arrives as an EditorAssetError, not as a decoding error.
    EXPECT_EQ(thrown<EditorAssetError>([] {
                  (void)json::decode<VideoAssetDescriptor>(R"({"duration":0,"pixelSize":{"width":2,"height":2},"nominalFrameRate":-1})");
              }),
              EditorAssetError::nonPositiveAssetDuration());
    EXPECT_EQ(thrown<EditorAssetError>([] {
                  (void)json::decode<VideoAssetDescriptor>(R"({"duration":1,"pixelSize":{"width":2,"height":2},"nominalFrameRate":0})");
              }),
              EditorAssetError::invalidFrameRate(0));
}

TEST(AudioAssetDescriptor, ChecksDurationThenFormat) {
    EXPECT_EQ(AudioAssetDescriptor(seconds(1), 48'000, 2).channelCount(), 2);
    // The channel count is wrong too, yet the duration error wins.
    EXPECT_EQ(thrown<EditorAssetError>([] { AudioAssetDescriptor(TimelineTime::zero, 48'000, 0); }),
              EditorAssetError::nonPositiveAssetDuration());
    // Each row has one fault: no channels, or a rate that is zero, negative zero, NaN or infinite.
    // All of them give the same error, which does not say which value was wrong.
    const struct {
        double rate;
        std::int64_t channels;
    } bad[] = {{48'000, 0}, {0, 2}, {-0.0, 2}, {std::nan(""), 2}, {inf, 1}};
    for (const auto& b : bad) {
        EXPECT_EQ(thrown<EditorAssetError>([&] { AudioAssetDescriptor(seconds(1), b.rate, b.channels); }),
                  EditorAssetError::invalidAudioFormat());
    }
    EXPECT_EQ(thrown<EditorAssetError>([] {
                  (void)json::decode<AudioAssetDescriptor>(R"({"duration":1,"sampleRate":44100,"channelCount":0})");
              }),
              EditorAssetError::invalidAudioFormat());
}

// Nothing in this test is expected to throw. The descriptors are built with their faults, and only
// satisfiesAssetRule tells good from bad.
TEST(EditorAssetDescriptor, AssetRulesByCase) {
    const auto text = [](TextStyle s) { return EditorAssetDescriptor(asset_descriptor::Text{{"", std::move(s)}}); };
    const auto shape = [](double width) {
        return EditorAssetDescriptor(asset_descriptor::Shape{{ShapeKind::line, RGBAColor::white, RGBAColor::black, width}});
    };
    const auto animation = [](std::optional<TimelineTime> d) {
        return EditorAssetDescriptor(asset_descriptor::Animation{{AnimationAssetFormat::lottieJSON, d, true}});
    };
    const auto generated = [](std::optional<TimelineTime> d) {
        return EditorAssetDescriptor(asset_descriptor::Generated{{GeneratedAssetKind::tone, d, std::nullopt}});
    };
    const auto captions = [](std::vector<CaptionCue> cues) {
        return EditorAssetDescriptor(asset_descriptor::Caption{{std::nullopt, std::move(cues)}});
    };
    // Starts from a valid style and puts one colour component out of range, so the colour alone
    // decides the case.
    TextStyle badColour = style();
    badColour.foregroundColor.red = 1.5;
    // Cues may touch but not overlap, whatever their order in the list: 0-2 with 2-3 passes, 0-2
    // with 1-3 does not. In the far case 3-4 lies inside 0-10 while 12-13 stands between them in
    // the list, so the rule has to look beyond a cue's predecessor. Width -0 passes because it
    // compares equal to 0.
    const struct {
        const char* what;
        EditorAssetDescriptor descriptor;
        bool valid;
    } cases[] = {
        {"text", text(style()), true},
        {"text family of a space, huge size", text(style(" ", 10'000)), true},
        {"text empty family", text(style("")), false},
        {"text zero size", text(style("system-ui", 0)), false},
        {"text colour 1.5", text(badColour), false},
        {"shape width 0", shape(0), true},
        {"shape width -0", shape(-0.0), true},
        {"shape width -0.5", shape(-0.5), false},
        {"shape width NaN", shape(std::nan("")), false},
        {"animation without duration", animation(std::nullopt), true},
        {"animation of 0 ticks", animation(TimelineTime::zero), false},
        {"generated without duration", generated(std::nullopt), true},
        {"generated of 0 ticks", generated(TimelineTime::zero), false},
        {"cues touching", captions({cue(0, 2), cue(2, 3)}), true},
        {"cues touching, reversed", captions({cue(2, 3), cue(0, 2)}), true},
        {"cues overlapping", captions({cue(0, 2), cue(1, 3)}), false},
        {"cues overlapping, reversed", captions({cue(1, 3), cue(0, 2)}), false},
        {"cues sharing a start", captions({cue(5, 6), cue(5, 7)}), false},
        {"cue inside a far one", captions({cue(0, 10), cue(12, 13), cue(3, 4)}), false},
        {"no cues", captions({}), true},
    };
    for (const auto& c : cases) EXPECT_EQ(satisfiesAssetRule(c.descriptor), c.valid) << c.what;
}

TEST(EditorAssetDescriptor, KindsAndIntrinsicDurations) {
    // This list, the durations, the names and the kinds from allCases are matched by index, so a
    // new kind has to take the same position in all of them.
    const std::vector<EditorAssetDescriptor> descriptors = {
        asset_descriptor::Video{VideoAssetDescriptor(seconds(3), PixelSize(2, 2), std::nullopt, false)},
        asset_descriptor::Audio{AudioAssetDescriptor(seconds(2), 48'000, 1)},
        asset_descriptor::Image{{PixelSize(2, 2), true}},
        asset_descriptor::Text{{"hi", style()}},
        asset_descriptor::Shape{{ShapeKind::arrow, RGBAColor::white, RGBAColor::white, 1}},
        asset_descriptor::Animation{{AnimationAssetFormat::zentavoNative, seconds(4), false}},
        asset_descriptor::Caption{{"en", {cue(5, 7), cue(0, 3)}}},
        asset_descriptor::Generated{{GeneratedAssetKind::solidColor, std::nullopt, PixelSize(4, 4)}},
    };
    // The caption's 7 is the latest end among cues 5-7 and 0-3. It is neither the end of the last
    // listed cue, 3, nor the sum of the lengths, 5. The text, image and shape have no duration of
    // their own.
    const std::optional<TimelineTime> durations[] = {seconds(3), seconds(2), std::nullopt, std::nullopt,
                                                     std::nullopt, seconds(4), seconds(7), std::nullopt};
    const auto kinds = allCases<EditorAssetKind>();
    // Stops the test on a mismatch, because the loop below indexes `kinds` by the position of the
    // descriptor.
    ASSERT_EQ(kinds.size(), 8u);
    const char* names[] = {"video", "audio", "image", "text", "shape", "animation", "caption", "generated"};
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        EXPECT_EQ(kind(descriptors[i]), kinds[i]);
        EXPECT_EQ(storedValue(kinds[i]), names[i]);
        EXPECT_EQ(intrinsicDuration(descriptors[i]), durations[i]) << names[i];
        EXPECT_EQ(json::decode<EditorAssetDescriptor>(encoded(descriptors[i])), descriptors[i]) << names[i];
        // Position 0 means that the text begins with the kind's name as its key and the content
        // under "_0".
        EXPECT_EQ(encoded(descriptors[i]).find(std::string("{\"") + names[i] + "\":{\"_0\":{"), 0u);
    }
    // Without cues there is no latest end, so the result is empty and not zero.
    EXPECT_FALSE(intrinsicDuration(asset_descriptor::Caption{{std::nullopt, {}}}));
}

TEST(EditorAssetDescriptor, JsonReadsInvalidStylesAndRefusesUnknownFormats) {
    // The empty family, size 0 and red 2 are read without an exception. Style faults are left to
    // satisfiesAssetRule, unlike the video and audio checks.
    const auto text = json::decode<EditorAssetDescriptor>(
        R"({"text":{"_0":{"text":"","style":{"fontFamily":"","fontSize":0,"foregroundColor":{"red":2,"green":0,"blue":0,"alpha":1},)"
        R"("backgroundColor":{"red":0,"green":0,"blue":0,"alpha":0},"alignment":"trailing"}}}})");
    ASSERT_TRUE(std::holds_alternative<asset_descriptor::Text>(text));
    EXPECT_FALSE(satisfiesAssetRule(text));
    for (const char* format : {"zentavoNative", "lottieJSON", "animatedImage", "videoWithAlpha"}) {
        // No duration is given, and comparing the texts shows that none is written back.
        const std::string object = std::string(R"({"format":")") + format + R"(","loopsByDefault":false})";
        EXPECT_EQ(encoded(json::decode<AnimationAssetDescriptor>(object)), object);
    }
    EXPECT_EQ(testing::decodingErrorKind<AnimationAssetDescriptor>(R"({"format":"gif","loopsByDefault":false})"),
              json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(encoded(CaptionAssetDescriptor{}), R"({"cues":[]})");
    // A cue's range checks itself while it is read, so a duration of 0 surfaces as a
    // TimelineTimeError.
    EXPECT_EQ(thrown<TimelineTimeError>([] {
                  (void)json::decode<CaptionCue>(R"({"range":{"start":0,"duration":0},"text":""})");
              }),
              TimelineTimeError::nonPositiveDuration());
}

}  // namespace
}  // namespace zentavo::editor
