/*
 * Checks which render plans are accepted, and which message comes back for those that are not. Two
 * tables hold a change to one valid plan and the expected message, or nullopt when the plan must
 * pass. A fresh valid plan is changed for each row and handed to validationError, which turns the
 * thrown error into a value. Validation stops at the first broken rule, so rows with two faults
 * fix the order of the checks.
 */
#include "ZentavoEditorRender/RenderPlan/PlanFixtures.h"
#include "ZentavoEditorRender/RenderPlan/RenderPlanValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace zentavo::render {
namespace {

using namespace testing;
using Kind = RenderPlanValidationError::Kind;

std::optional<RenderPlanValidationError> validationError(const EditorRenderPlan& plan) {
    try {
        // validate reports a problem by throwing, so returning normally means the plan passed. An
        // exception of another type is not caught here and fails the running test.
        RenderPlanValidator::validate(plan);
    } catch (const RenderPlanValidationError& error) {
        return error;
    }
    return std::nullopt;
}

// One valid plan: a 10-tick video layer "v" and a 10-tick audio layer "a".
EditorRenderPlan validPlan() {
    // The two ids must differ, as visual and audio layers share one set of ids. The ranges are 10
    // ticks long, so rows below use 10 as the last accepted position and 11 as the first refused
    // one.
    return plan({visualLayer("v", video("A", 0, 10), 0, 10)}, {audioLayer("a", "B", 0, 10)});
}

RenderScalarKeyframe keyframe(std::int64_t time, double value = 0) {
    return {RenderTime(time), value, RenderInterpolation::linear};
}

// Canvases and lengths the encoders cannot take are refused before anything is rendered: a
// canvas side is never cut down to fit an int, and no frame or sample count can overflow.
TEST(RenderPlanValidatorTest, KeepsCanvasesAndLengthsWithinWhatTheEncodersTake) {
    // Equals 216,000,000,000 ticks. The LL suffix keeps the product in 64 bits, since it would
    // overflow a 32-bit int. An end exactly here passes, (hundredHours - 10) + 10, and one tick
    // more is refused, (hundredHours - 9) + 10.
    constexpr std::int64_t hundredHours = 100LL * 3600 * 600'000;
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // Cut to 32 bits, the first width would become a plausible 320. The odd-side row 16370x2177
    // has 35,637,490 pixels as given, fewer than the accepted 16384x2176 with 35,651,584, but it
    // is written as 16370x2178 with 35,653,860 and is refused. The largest int64 is odd too, and
    // adding one to it would overflow.
    const struct {
        const char* name;
        std::function<void(EditorRenderPlan&)> change;
        std::optional<std::string> message;
    } cases[] = {
        {"a side past 32 bits", [](EditorRenderPlan& p) { p.canvasSize = {(1LL << 32) + 320, 180}; },
         "Invalid render canvas 4294967616x180."},
        {"a side past 16384", [](EditorRenderPlan& p) { p.canvasSize = {16386, 2}; }, "Invalid render canvas 16386x2."},
        {"16384 wide at the largest picture", [](EditorRenderPlan& p) { p.canvasSize = {16384, 2176}; }, std::nullopt},
        {"16384 wide past the largest picture", [](EditorRenderPlan& p) { p.canvasSize = {16384, 2178}; },
         "Invalid render canvas 16384x2178."},
        // An odd side is written one pixel longer, and that is what the bounds hold for.
        {"an odd side written at 16384", [](EditorRenderPlan& p) { p.canvasSize = {16383, 2175}; }, std::nullopt},
        {"an odd side written past the largest picture", [](EditorRenderPlan& p) { p.canvasSize = {16370, 2177}; },
         "Invalid render canvas 16370x2177."},
        {"the largest odd side", [](EditorRenderPlan& p) { p.canvasSize = {largest, 1}; },
         "Invalid render canvas 9223372036854775807x1."},
        {"a layer lasting nearly 2^63 ticks",
         [](EditorRenderPlan& p) {
             // The layer starts at 0, so its end still fits in 64 bits; the limit on length
             // refuses it, not an overflow.
             p.visualLayers[0].timelineRange.duration = RenderTime(largest - 10);
             p.visualLayers[0].content = textContent("");
         },
         "Layer v has an invalid timeline range."},
        {"a layer ending at 100 hours",
         [](EditorRenderPlan& p) { p.visualLayers[0].timelineRange = {RenderTime(hundredHours - 10), RenderTime(10)}; },
         std::nullopt},
        {"a layer ending a tick later",
         [](EditorRenderPlan& p) { p.visualLayers[0].timelineRange = {RenderTime(hundredHours - 9), RenderTime(10)}; },
         "Layer v has an invalid timeline range."},
        {"a source ending after 100 hours",
         [](EditorRenderPlan& p) {
             std::get<visual_content::Video>(p.visualLayers[0].content).sourceRange = {RenderTime(hundredHours), RenderTime(1)};
         },
         "Layer v has an invalid source range."},
        {"audio ending after 100 hours",
         [](EditorRenderPlan& p) { p.audioLayers[0].timelineStart = RenderTime(hundredHours - 9); },
         "Layer a has an invalid source range."},
    };
    for (const auto& c : cases) {
        EditorRenderPlan changed = validPlan();
        c.change(changed);
        const auto error = validationError(changed);
        if (c.message) {
            // ASSERT leaves the test here, which keeps the next line from reading an empty
            // optional; the rows after a failing one are then not run.
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->message(), *c.message) << c.name;
        } else {
            EXPECT_FALSE(error) << c.name << ": " << (error ? error->message() : "");
        }
    }
}

TEST(RenderPlanValidatorTest, ReportsTheFirstBrokenRuleWithItsText) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // At the upper limit a frame rate of 240 passes and 240.0001 does not, while a rate as tiny as
    // 1e-300 passes, as it is still finite and above 0.
    const struct {
        const char* name;
        std::function<void(EditorRenderPlan&)> change;
        std::optional<std::string> message;  // nullopt: the plan passes
    } cases[] = {
        {"valid", [](EditorRenderPlan&) {}, std::nullopt},
        {"zero width", [](EditorRenderPlan& p) { p.canvasSize = {0, 1080}; }, "Invalid render canvas 0x1080."},
        {"1x1 canvas", [](EditorRenderPlan& p) { p.canvasSize = {1, 1}; }, std::nullopt},
        {"rate 240", [](EditorRenderPlan& p) { p.frameRate = 240; }, std::nullopt},
        {"rate 240.0001", [](EditorRenderPlan& p) { p.frameRate = 240.0001; }, "Invalid frame rate 240.0001."},
        {"rate 0", [](EditorRenderPlan& p) { p.frameRate = 0; }, "Invalid frame rate 0.0."},
        {"rate nan", [](EditorRenderPlan& p) { p.frameRate = nan; }, "Invalid frame rate nan."},
        {"rate inf", [](EditorRenderPlan& p) { p.frameRate = inf; }, "Invalid frame rate inf."},
        {"tiny rate", [](EditorRenderPlan& p) { p.frameRate = 1e-300; }, std::nullopt},
        {"no layers",
         [](EditorRenderPlan& p) {
             p.visualLayers.clear();
             p.audioLayers.clear();
         },
         "The render plan has no visual or audio content."},
        {"only a zero-length layer",
         [](EditorRenderPlan& p) {
             p.audioLayers.clear();
             // A layer remains in the list but lasts 0 ticks, so the plan has no length and gets
             // the same message as one without layers.
             p.visualLayers[0].timelineRange.duration = RenderTime(0);
         },
         "The render plan has no visual or audio content."},
        {"audio only", [](EditorRenderPlan& p) { p.visualLayers.clear(); }, std::nullopt},
        {"duplicate visual ids",
         [](EditorRenderPlan& p) {
             p.visualLayers = {visualLayer("a", textContent(""), 0, 10), visualLayer("b", textContent(""), 0, 10),
                               visualLayer("a", textContent(""), 0, 10)};
             // The audio layer of the valid plan is itself called a and would be a duplicate too;
             // without it, the repeat must be found among the visual layers, where the two are not
             // neighbours.
             p.audioLayers.clear();
         },
         "Duplicate render layer ID: a."},
        {"visual and audio share an id", [](EditorRenderPlan& p) { p.audioLayers[0].id = "v"; },
         "Duplicate render layer ID: v."},
        {"ids equal under canonical equivalence",
         [](EditorRenderPlan& p) {
             p.visualLayers[0].id = "caf\xC3\xA9";
             // The same word in two spellings: the first has the composed U+00E9, the second an e
             // followed by U+0301. They differ byte by byte but count as one id, and the message
             // quotes the later layer's spelling.
             p.audioLayers[0].id = "cafe\xCC\x81";
         },
         "Duplicate render layer ID: cafe\xCC\x81."},
        {"negative start before empty asset",
         [](EditorRenderPlan& p) {
             p.visualLayers[0].timelineRange.start = RenderTime(-1);
             // Two faults at once: the timeline range is checked before the asset id, so the range
             // is reported.
             std::get<visual_content::Video>(p.visualLayers[0].content).assetID.clear();
         },
         "Layer v has an invalid timeline range."},
        {"empty asset before negative source start",
         [](EditorRenderPlan& p) {
             auto& content = std::get<visual_content::Video>(p.visualLayers[0].content);
             // Here the asset id wins over the source range, which gives the order timeline range,
             // asset id, source range.
             content.assetID.clear();
             content.sourceRange.start = RenderTime(-1);
         },
         "Layer v has an empty asset ID."},
        {"negative source start",
         [](EditorRenderPlan& p) {
             std::get<visual_content::Video>(p.visualLayers[0].content).sourceRange.start = RenderTime(-1);
         },
         "Layer v has an invalid source range."},
        {"spaces are an asset id",
         [](EditorRenderPlan& p) { std::get<visual_content::Video>(p.visualLayers[0].content).assetID = " "; },
         std::nullopt},
        {"image without asset", [](EditorRenderPlan& p) { p.visualLayers[0].content = visual_content::Image{""}; },
         "Layer v has an empty asset ID."},
        {"text with empty text", [](EditorRenderPlan& p) { p.visualLayers[0].content = textContent(""); },
         std::nullopt},
        {"keyframes at both ends",
         [](EditorRenderPlan& p) { p.visualLayers[0].opacity.keyframes = {keyframe(0), keyframe(10)}; },
         std::nullopt},
        {"keyframe past the end",
         [](EditorRenderPlan& p) { p.visualLayers[0].transform.scaleY.keyframes = {keyframe(11)}; },
         "Layer v has a keyframe outside its duration."},
        {"keyframe before the start",
         [](EditorRenderPlan& p) { p.visualLayers[0].opacity.keyframes = {keyframe(-1)}; },
         "Layer v has a keyframe outside its duration."},
        {"translationX is checked before opacity",
         [](EditorRenderPlan& p) {
             // Animations are checked one after another: the late keyframe in translationX is
             // reported before the NaN in opacity is reached. Within a single animation the values
             // come first, and the next row expects a non-finite value to win over a keyframe
             // outside the layer.
             p.visualLayers[0].transform.translationX.keyframes = {keyframe(11)};
             p.visualLayers[0].opacity.defaultValue = nan;
         },
         "Layer v has a keyframe outside its duration."},
        {"values before times",
         [](EditorRenderPlan& p) { p.visualLayers[0].transform.translationX.keyframes = {keyframe(11), keyframe(0, nan)}; },
         "Layer v contains a non-finite value."},
        {"negative audio timeline start", [](EditorRenderPlan& p) { p.audioLayers[0].timelineStart = RenderTime(-1); },
         "Layer a has an invalid source range."},
        {"audio without asset", [](EditorRenderPlan& p) { p.audioLayers[0].assetID.clear(); },
         "Layer a has an empty asset ID."},
        {"fades as long as the layer",
         [](EditorRenderPlan& p) {
             // Each fade is measured alone against the 10 ticks of the layer. Together they add up
             // to 20 and overlap completely, which is allowed; a single fade of 11 is not.
             p.audioLayers[0].fadeIn = RenderAudioFade{RenderTime(10), RenderInterpolation::linear};
             p.audioLayers[0].fadeOut = RenderAudioFade{RenderTime(10), RenderInterpolation::easeOut};
         },
         std::nullopt},
        {"fade-in longer than the layer",
         [](EditorRenderPlan& p) { p.audioLayers[0].fadeIn = RenderAudioFade{RenderTime(11), RenderInterpolation::linear}; },
         "Layer a has a keyframe outside its duration."},
        {"negative gain", [](EditorRenderPlan& p) { p.audioLayers[0].gain.defaultValue = -2; }, std::nullopt},
        {"infinite gain", [](EditorRenderPlan& p) { p.audioLayers[0].gain.defaultValue = inf; },
         "Layer a contains a non-finite value."},
        {"gain keyframe past the source",
         [](EditorRenderPlan& p) { p.audioLayers[0].gain.keyframes = {keyframe(11)}; },
         "Layer a has a keyframe outside its duration."},
        {"visual end beyond 64 bits",
         [](EditorRenderPlan& p) {
             // The end would be 10 ticks past the largest int64. Addition that wrapped around
             // would make it negative and seemingly within the limit, yet the plan must be
             // refused.
             p.visualLayers[0].timelineRange = {RenderTime(std::numeric_limits<std::int64_t>::max()), RenderTime(10)};
         },
         "Layer v has an invalid timeline range."},
        {"audio end beyond 64 bits",
         [](EditorRenderPlan& p) { p.audioLayers[0].timelineStart = RenderTime(std::numeric_limits<std::int64_t>::max()); },
         "Layer a has an invalid source range."},
    };
    for (const auto& c : cases) {
        EditorRenderPlan p = validPlan();
        c.change(p);
        const auto error = validationError(p);
        if (!c.message) {
            EXPECT_FALSE(error) << c.name << ": " << error->message();
        } else if (!error) {
            ADD_FAILURE() << c.name << " passed";
        } else {
            EXPECT_EQ(error->message(), *c.message) << c.name;
        }
    }
}

TEST(RenderPlanValidatorTest, ErrorsCarryTheirPayload) {
    EditorRenderPlan p = validPlan();
    p.canvasSize = {0, 1080};
    // An optional without a value never equals an error, so this also fails if the plan passes
    // validation.
    EXPECT_EQ(validationError(p), RenderPlanValidationError::invalidCanvas({0, 1080}));
    p = validPlan();
    p.audioLayers[0].id = "v";
    EXPECT_EQ(validationError(p), RenderPlanValidationError::layer(Kind::duplicateLayerID, "v"));
    // Same id, different kind: comparing errors takes the kind into account as well as the layer.
    EXPECT_NE(validationError(p), RenderPlanValidationError::layer(Kind::missingAssetID, "v"));
}

}  // namespace
}  // namespace zentavo::render
