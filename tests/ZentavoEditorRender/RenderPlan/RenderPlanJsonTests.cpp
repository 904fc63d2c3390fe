/*
 * Pins the JSON form of render plans in both directions. Encoding is compared as exact text or as
 * a list of keys in order, and decoding must either give back an equal value or fail with a given
 * kind of DecodingError. Decoding checks the shape of the JSON alone; the rules on plan contents
 * are left to RenderPlanValidator.
 */
#include "Foundation/Json/Json.h"
#include "Foundation/Json/JsonValue.h"
#include "ZentavoEditorRender/RenderPlan/PlanFixtures.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zentavo::render {
namespace {

using namespace testing;
using json::DecodingError;

std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    const json::Value value = json::parse(text);
    // The expected lists are not alphabetical, so this relies on json::Value keeping keys in the
    // order of the text.
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    return keys;
}

template <class T>
DecodingError::Kind failureKind(const std::string& text) {
    try {
        (void)json::decode<T>(text);
    } catch (const DecodingError& error) {
        return error.kind();
    }
    // Reaching this point means the bad text was accepted. The failure is recorded here because
    // the value returned next could equal the kind the caller expects.
    ADD_FAILURE() << "read " << text;
    return DecodingError::Kind::dataCorrupted;
}

TEST(RenderPlanJsonTest, TimesAreObjectsWithTicks) {
    EXPECT_EQ(json::encode(RenderTime::fromSeconds(1)), R"({"ticks":600000})");
    EXPECT_EQ(failureKind<RenderTimeRange>(R"({"start":5,"duration":{"ticks":1}})"), DecodingError::Kind::typeMismatch);
}

TEST(RenderPlanJsonTest, OptionalFieldsAreLeftOutAndReadFromNullOrAbsence) {
    const RenderVisualLayout layout{std::nullopt, RenderContentMode::fill, 4};
    // The missing frame leaves no key behind, not even a null, while reading accepts an explicit
    // null as missing.
    EXPECT_EQ(keysOf(json::encode(layout)), (std::vector<std::string>{"contentMode", "cornerRadius"}));
    EXPECT_EQ(json::decode<RenderVisualLayout>(R"({"frame":null,"contentMode":"fill","cornerRadius":4})"), layout);

    const RenderTextContent text{"Hi", std::nullopt, 12, RenderColor::white(), RenderColor::clear(),
                                 RenderTextAlignment::trailing};
    EXPECT_EQ(keysOf(json::encode(text)),
              (std::vector<std::string>{"text", "fontSize", "foregroundColor", "backgroundColor", "alignment"}));

    RenderAudioLayer audio = audioLayer("a", "A", 0, 10);
    EXPECT_EQ(keysOf(json::encode(audio)),
              (std::vector<std::string>{"id", "assetID", "sourceRange", "timelineStart", "gain", "muted"}));
    audio.fadeIn = audio.fadeOut = RenderAudioFade{RenderTime(2), RenderInterpolation::easeIn};
    EXPECT_EQ(keysOf(json::encode(audio)), (std::vector<std::string>{"id", "assetID", "sourceRange", "timelineStart",
                                                                     "gain", "fadeIn", "fadeOut", "muted"}));
}

TEST(RenderPlanJsonTest, VisualContentNamesExactlyOneCase) {
    EXPECT_EQ(json::encode(RenderVisualContent(visual_content::Image{"B"})), R"({"image":{"assetID":"B"}})");
    // The text case wraps its payload in a key named _0, unlike image and video, whose fields sit
    // directly under the case name.
    EXPECT_EQ(keysOf(json::parse(json::encode(textContent("x")))["text"].dump()), (std::vector<std::string>{"_0"}));
    EXPECT_EQ(json::encode(video("A", 0, 600'000)),
              R"({"video":{"assetID":"A","sourceRange":{"start":{"ticks":0},"duration":{"ticks":600000}}}})");

    // Unknown keys are not counted: image plus extra is still one case. Two known cases and no
    // known case both fail, with the same message.
    EXPECT_EQ(json::decode<RenderVisualContent>(R"({"image":{"assetID":"B"},"extra":1})"),
              RenderVisualContent(visual_content::Image{"B"}));
    for (const char* text : {R"({"image":{"assetID":"B"},"video":{"assetID":"A"}})", R"({"unknown":{}})"}) {
        try {
            (void)json::decode<RenderVisualContent>(text);
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(RenderPlanJsonTest, EnumerationsAreTheirExactCaseNames) {
    EXPECT_EQ(json::decode<RenderScalarKeyframe>(R"({"time":{"ticks":1},"value":2,"interpolation":"hold"})"),
              (RenderScalarKeyframe{RenderTime(1), 2, RenderInterpolation::hold}));
    // Names are case-sensitive. An unknown name, an absent key and a null in a required field each
    // give a different error kind.
    EXPECT_EQ(failureKind<RenderScalarKeyframe>(R"({"time":{"ticks":1},"value":2,"interpolation":"Hold"})"),
              DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(failureKind<RenderScalarKeyframe>(R"({"time":{"ticks":1},"value":2})"), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(failureKind<RenderScalarKeyframe>(R"({"time":{"ticks":1},"value":null,"interpolation":"hold"})"),
              DecodingError::Kind::valueNotFound);
}

TEST(RenderPlanJsonTest, ReadingNeitherSortsNorValidates) {
    const auto animation = json::decode<RenderScalarAnimation>(
        R"({"defaultValue":0,"keyframes":[{"time":{"ticks":200},"value":3,"interpolation":"linear"},)"
        R"({"time":{"ticks":100},"value":1,"interpolation":"linear"}]})");
    // Decoding keeps the stored order, 200 before 100, whereas the RenderScalarAnimation
    // constructor would sort the two.
    ASSERT_EQ(animation.keyframes.size(), 2u);
    EXPECT_EQ(animation.keyframes[0].time, RenderTime(200));

    // Both layers have the id x and the frame rate becomes 0. The validator refuses either, yet
    // the plan survives encoding and decoding unchanged.
    EditorRenderPlan invalid = plan({visualLayer("x", textContent(""), 0, 10)}, {audioLayer("x", "A", 0, 10)});
    invalid.frameRate = 0;
    EXPECT_EQ(json::decode<EditorRenderPlan>(json::encode(invalid)), invalid);
}

TEST(RenderPlanJsonTest, AFullPlanRoundTrips) {
    // The layers together fill in what the fixtures leave at neutral values, such as a negative
    // zIndex, a frame, a font name and a fractional size, so that a field lost on the way shows up
    // as an inequality.
    RenderVisualLayer shape = visualLayer(
        "s", visual_content::Shape{{RenderShapeKind::ellipse, {1, 0, 0, 1}, RenderColor::white(), 2.5}}, 5, 50, -3);
    shape.layout = {RenderRect{10, 20, 300.5, 400}, RenderContentMode::stretch, 8};
    shape.opacity = {1, {{RenderTime(0), 0, RenderInterpolation::easeInOut}, {RenderTime(50), 1, {}}}};
    RenderVisualLayer text = visualLayer("t", textContent("Title"), 0, 20, 4);
    std::get<visual_content::Text>(text.content).content.fontName = "Sans Bold";
    RenderAudioLayer audio = audioLayer("a", "A", 3, 40);
    audio.fadeOut = RenderAudioFade{RenderTime(4), RenderInterpolation::easeOut};
    audio.muted = true;
    const EditorRenderPlan original = plan({visualLayer("v", video("A", 7, 30), 0, 30, 1), shape, text}, {audio});

    const std::string text1 = json::encode(original);
    EXPECT_EQ(keysOf(text1),
              (std::vector<std::string>{"canvasSize", "frameRate", "backgroundColor", "visualLayers", "audioLayers"}));
    EXPECT_EQ(json::decode<EditorRenderPlan>(text1), original);
}

}  // namespace
}  // namespace zentavo::render
