#include "ZentavoEditorRender/Composition/RenderCompositionBuildError.h"
#include "ZentavoEditorRender/Composition/RenderSampling.h"
#include "ZentavoEditorRender/RenderPlan/PlanFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zentavo::render {
namespace {

using namespace testing;

RenderTime s(double seconds) { return RenderTime::fromSeconds(seconds); }

RenderVisualLayer layerOf(double seconds) { return visualLayer("v", video("a"), 0, s(seconds).ticks()); }

TEST(RenderSamplingTest, VisualSampleTimesFollowKeyframesAndSampleOnlyCurves) {
    EXPECT_EQ(visualSampleTimes(layerOf(3), 30), (std::vector<RenderTime>{s(0), s(3)}));

    RenderVisualLayer linear = layerOf(3);
    linear.transform.scaleX = RenderScalarAnimation(1, {{s(1), 2, RenderInterpolation::linear}, {s(2), 1, RenderInterpolation::linear}});
    EXPECT_EQ(visualSampleTimes(linear, 240), (std::vector<RenderTime>{s(0), s(1), s(2), s(3)}));

    // An eased keyframe samples every gap of the layer at the frame rate: 30 steps a second.
    RenderVisualLayer eased = layerOf(2);
    eased.opacity = RenderScalarAnimation(1, {{s(0), 0, RenderInterpolation::easeIn}, {s(1), 1, RenderInterpolation::linear}});
    const auto times = visualSampleTimes(eased, 30);
    EXPECT_EQ(times.size(), 61u);
    EXPECT_EQ(times[1], RenderTime(20'000));

    // However long the gap, at most 1,999 samples lie inside it.
    EXPECT_EQ(expandedSampleTimes({s(0), s(36'000)}, 60, true).size(), 2001u);
    // A gap no longer than one step gets none.
    EXPECT_EQ(expandedSampleTimes({RenderTime(0), RenderTime(10'000)}, 60, true).size(), 2u);
}

TEST(RenderSamplingTest, AudioGainCombinesGainFadesAndMute) {
    RenderAudioLayer layer = audioLayer("a", "x", 0, s(10).ticks());
    layer.fadeIn = RenderAudioFade{s(2), RenderInterpolation::linear};
    layer.fadeOut = RenderAudioFade{s(2), RenderInterpolation::linear};
    // Linear fades on both ends and a constant gain need no curve sampling.
    EXPECT_EQ(audioSampleTimes(layer), (std::vector<RenderTime>{s(0), s(2), s(8), s(10)}));
    EXPECT_FLOAT_EQ(audioGain(layer, s(0)), 0);
    EXPECT_FLOAT_EQ(audioGain(layer, s(1)), 0.5);
    EXPECT_FLOAT_EQ(audioGain(layer, s(5)), 1);
    EXPECT_FLOAT_EQ(audioGain(layer, s(9)), 0.5);

    RenderAudioLayer plain = audioLayer("a", "x", 0, s(10).ticks());
    EXPECT_EQ(audioSampleTimes(plain).size(), 301u);

    RenderAudioLayer held = layer;
    held.fadeIn->curve = RenderInterpolation::hold;
    held.fadeOut->curve = RenderInterpolation::hold;
    EXPECT_FLOAT_EQ(audioGain(held, s(1.9)), 0);
    EXPECT_FLOAT_EQ(audioGain(held, s(9.9)), 1);

    layer.muted = true;
    EXPECT_FLOAT_EQ(audioGain(layer, s(5)), 0);
    RenderAudioLayer loud = plain;
    loud.gain = RenderScalarAnimation(3, {});
    EXPECT_FLOAT_EQ(audioGain(loud, s(5)), 1);
}

TEST(RenderSamplingTest, PlacementFitsFillsOrStretchesTheOrientedPicture) {
    const RenderVisualLayout fit{RenderRect{0, 0, 1000, 1000}, RenderContentMode::fit, 0};
    const AffineTransform fitted = videoPlacement(1920, 1080, {}, {1920, 1080}, fit);
    EXPECT_NEAR(fitted.a, 1000.0 / 1920, 1e-12);
    EXPECT_NEAR(fitted.d, 1000.0 / 1920, 1e-12);
    EXPECT_NEAR(fitted.ty, 218.75, 1e-9);

    RenderVisualLayout fill = fit;
    fill.contentMode = RenderContentMode::fill;
    EXPECT_NEAR(videoPlacement(1920, 1080, {}, {1920, 1080}, fill).a, 1000.0 / 1080, 1e-12);

    RenderVisualLayout stretch = fit;
    stretch.contentMode = RenderContentMode::stretch;
    const AffineTransform stretched = videoPlacement(1920, 1080, {}, {1920, 1080}, stretch);
    EXPECT_NEAR(stretched.a, 1000.0 / 1920, 1e-12);
    EXPECT_NEAR(stretched.d, 1000.0 / 1080, 1e-12);

    // A quarter turn is placed by its turned size.
    const AffineTransform quarterTurn{0, 1, -1, 0, 1080, 0};
    EXPECT_EQ(displayedSize(1920, 1080, quarterTurn), (RenderSize{1080, 1920}));
    const AffineTransform turned = videoPlacement(1920, 1080, quarterTurn, {1080, 1920}, {std::nullopt, RenderContentMode::fit, 0});
    EXPECT_NEAR(turned.tx, 1080, 1e-9);
    EXPECT_NEAR(turned.b, 1, 1e-12);
}

TEST(RenderSamplingTest, AnimatedTransformScalesAboutTheTargetCentreAndMovesInCanvasPixels) {
    const AffineTransform placement{};
    const RenderPoint centre{50, 50};
    const AffineTransform doubled = animatedVideoTransform(placement, centre, {{0, 0}, 2, 2, 0});
    EXPECT_DOUBLE_EQ(doubled.a * 50 + doubled.tx, 50);  // the centre stays
    EXPECT_DOUBLE_EQ(doubled.a, 2);
    const AffineTransform moved = animatedVideoTransform(placement, centre, {{100, 0}, 0.5, 0.5, 90});
    EXPECT_NEAR(moved.a * 50 + moved.c * 50 + moved.tx, 150, 1e-9);
}

TEST(RenderSamplingTest, RampsHoldTheirEndsAndLayersVanishAtTheirEnd) {
    RenderVisualLayer layer = visualLayer("v", video("a"), s(1).ticks(), s(2).ticks());
    layer.opacity = RenderScalarAnimation(1, {{s(0), 1.7, RenderInterpolation::linear}, {s(2), -0.2, RenderInterpolation::linear}});
    VideoLayerInstruction instruction;
    applyVisualAnimation(layer, 100, 100, {}, {100, 100}, 30, instruction);
    ASSERT_EQ(instruction.opacityRamps.size(), 1u);
    EXPECT_FLOAT_EQ(instruction.opacityRamps[0].start, 1);  // written clamped
    EXPECT_FLOAT_EQ(instruction.opacityRamps[0].end, 0);
    EXPECT_FLOAT_EQ(instruction.opacity(s(2)), 0.5);
    EXPECT_FLOAT_EQ(instruction.opacity(s(3)), 0);

    RenderAudioLayer muted = audioLayer("a", "x", s(1).ticks(), s(1).ticks());
    muted.muted = true;
    AudioMixInputParameters parameters;
    applyAudioAnimation(muted, parameters);
    EXPECT_EQ(parameters.volumeRamps.size(), 30u);
    for (const auto& ramp : parameters.volumeRamps) EXPECT_EQ(ramp.start + ramp.end, 0);
    EXPECT_EQ(parameters.volumeRamps.front().timeRange.start, s(1));
}

TEST(RenderCompositionBuildErrorTest, DescriptionsNameThePayload) {
    using Kind = RenderCompositionBuildError::Kind;
    const std::vector<std::pair<RenderCompositionBuildError, std::string>> cases{
        {{Kind::assetHasNoVideo, "clip"}, "Asset clip has no video track."},
        {{Kind::assetHasNoAudio, "clip"}, "Asset clip has no audio track."},
        {{Kind::sourceRangeExceedsAsset, "layer-1"}, "A requested source range exceeds asset layer-1."},
        {{Kind::imageCannotBeDecoded, "logo"}, "Image asset logo could not be decoded."},
        {{Kind::imageCannotBeDecoded, "logo", "logo.png changed while it was being read."},
         "Image asset logo could not be decoded. logo.png changed while it was being read."},
        {{Kind::couldNotCreateCompositionTrack, "layer-1"}, "A composition track could not be created for layer layer-1."},
        {{Kind::rasterLayerBehindVideo, "title"},
         "Raster layer title is behind a video layer; this backend requires image, text, and shape layers above video."},
        {RenderCompositionBuildError::requiresVideoSource(),
         "Video rendering currently requires at least one video source layer."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

}  // namespace
}  // namespace zentavo::render
