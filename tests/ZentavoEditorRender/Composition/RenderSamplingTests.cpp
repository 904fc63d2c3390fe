#include "Foundation/Error.h"
#include "ZentavoEditorRender/Assets/RenderAssetSession.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuildError.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Composition/RenderSampling.h"
#include "ZentavoEditorRender/RenderPlan/PlanFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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

// Evaluating by position answers as the scan from the first keyframe does, also for a list
// stored out of time order (as a plan read from JSON keeps it) and for repeated times.
TEST(RenderSamplingTest, LookupByPositionAnswersAsTheScanDoes) {
    const RenderScalarAnimation sorted(2, {{s(1), 0, RenderInterpolation::easeIn},
                                     {s(2), 10, RenderInterpolation::easeInOut},
                                     {s(2), 4, RenderInterpolation::hold},
                                     {s(3.5), -3, RenderInterpolation::easeOut},
                                     {s(4), 7, RenderInterpolation::linear}});
    RenderScalarAnimation unsorted;
    unsorted.defaultValue = 5;
    unsorted.keyframes = {{s(2), 1, RenderInterpolation::easeIn}, {s(0.5), 9, RenderInterpolation::linear},
                          {s(3), -2, RenderInterpolation::easeInOut}, {s(1), 6, RenderInterpolation::hold},
                          {s(4), 3, RenderInterpolation::easeOut}};
    const RenderScalarAnimation none(3, {});
    for (const RenderScalarAnimation* animation : std::vector<const RenderScalarAnimation*>{&sorted, &unsorted, &none}) {
        const RenderScalarAnimationLookup lookup(*animation);
        for (std::int64_t tick = -20'000; tick <= 3'000'000; tick += 7'919) {
            EXPECT_EQ(lookup.value(RenderTime(tick)), animation->value(RenderTime(tick))) << tick;
        }
        for (const RenderScalarKeyframe& keyframe : animation->keyframes) {
            EXPECT_EQ(lookup.value(keyframe.time), animation->value(keyframe.time));
        }
    }
}

// A raster layer's curves are sampled at the export's frames, never more often: each frame of
// the layer gets a key with the values the animations have there, by spacing of the keyframes
// (a frame apart, half a second, unaligned to the frames, 35 s apart, and a gap of more frames
// than one gap may sample).
TEST(RenderSamplingTest, RasterKeysFallOnTheExportsFramesAndHoldTheirValues) {
    struct Case {
        double frameRate;
        double spacing;  // seconds between keyframes
        int keyframes;
        double start;  // the layer's, seconds
        RenderInterpolation curve;
    };
    const std::vector<Case> cases{
        {30, 1.0 / 30, 10, 0, RenderInterpolation::easeIn},  {30, 0.5, 5, 0, RenderInterpolation::easeInOut},
        {24, 0.37, 6, 0.41, RenderInterpolation::easeOut},    {30, 35, 3, 2, RenderInterpolation::easeInOut},
        {60, 40, 2, 0, RenderInterpolation::easeIn},          {29.97, 1.3, 4, 0.5, RenderInterpolation::hold},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.frameRate) + " fps, keyframes " + std::to_string(c.spacing) + " s apart";
        const RenderTime step = frameDurationFor(c.frameRate);
        const double seconds = c.spacing * (c.keyframes - 1) + 0.25;
        RenderVisualLayer layer = visualLayer("t", textContent("x"), s(c.start).ticks(), s(seconds).ticks());
        std::vector<RenderScalarKeyframe> moving;
        std::vector<RenderScalarKeyframe> fading;
        for (int i = 0; i < c.keyframes; ++i) {
            moving.push_back({s(c.spacing * i), 100.0 * (i % 2) + i, c.curve});
            fading.push_back({s(c.spacing * i), i % 2 == 0 ? 0.2 : 0.9, RenderInterpolation::easeInOut});
        }
        layer.transform.translationX = RenderScalarAnimation(0, moving);
        layer.opacity = RenderScalarAnimation(1, fading);
        const RenderTime start = layer.timelineRange.start;
        const RenderTime end = start + layer.timelineRange.duration;

        const std::vector<RenderTime> instants = rasterKeyInstants(layer, {step, 1, {}});
        const std::int64_t firstFrame = (start.ticks() + step.ticks() - 1) / step.ticks();
        const std::int64_t frames = (end.ticks() - 1) / step.ticks() - firstFrame + 1;
        // The frames, the keyframes and the layer's two ends, at most.
        EXPECT_LE(static_cast<std::int64_t>(instants.size()), frames + c.keyframes + 2) << label;
        EXPECT_TRUE(std::is_sorted(instants.begin(), instants.end()) &&
                    std::adjacent_find(instants.begin(), instants.end()) == instants.end())
            << label;
        EXPECT_EQ(instants.front(), start) << label;
        EXPECT_EQ(instants.back(), end - RenderTime(1)) << label;
        // Between keyframes every instant is a frame.
        for (const RenderTime instant : instants) {
            const RenderTime local = instant - start;
            const bool keyframe = std::any_of(moving.begin(), moving.end(), [&](const auto& k) { return k.time == local; });
            if (!keyframe && instant != start && instant != end - RenderTime(1)) {
                EXPECT_EQ(instant.ticks() % step.ticks(), 0) << label << " at " << instant.ticks();
            }
        }

        RasterOverlayLayer overlay;
        RenderCompositionBuilder::addRasterAnimations(layer, {step, 1, {}}, overlay);
        const bool everyFrame = frames / std::max(c.keyframes - 1, 1) < 2000;
        std::int64_t checked = 0;
        for (std::int64_t frame = firstFrame; RenderTime(frame * step.ticks()) < end; ++frame) {
            const RenderTime instant(frame * step.ticks());
            const float opacity = static_cast<float>(std::clamp(layer.opacity.value(instant - start), 0.0, 1.0));
            const RenderTransform transform = layer.transform.value(instant - start);
            const auto after = std::upper_bound(overlay.keys.begin(), overlay.keys.end(), instant,
                                                [](RenderTime t, const RasterOverlayLayer::Key& k) { return t < k.instant; });
            ASSERT_NE(after, overlay.keys.begin()) << label;
            const RasterOverlayLayer::Key& key = *(after - 1);
            // A key at the frame, or one on each side with the same values (left out between them).
            const bool keyed = key.instant == instant ||
                               (after != overlay.keys.end() && after->opacity == key.opacity && after->transform == key.transform);
            if (!keyed) {
                EXPECT_FALSE(everyFrame) << label << ": no key at frame " << frame;
                continue;
            }
            EXPECT_EQ(key.opacity, opacity) << label << " at frame " << frame;
            EXPECT_EQ(key.transform, transform) << label << " at frame " << frame;
            ++checked;
        }
        EXPECT_GT(checked, 0) << label;
    }
}

// All the raster layers of an export sample no more frames together than their bound: beyond
// it every so many frames, and a gap never more than 1,999.
TEST(RenderSamplingTest, RasterFrameSamplesAreBoundedForAllLayersTogether) {
    const RenderTime step = frameDurationFor(30);
    RenderVisualLayer eased = visualLayer("e", textContent("x"), 0, s(70).ticks());
    eased.opacity = RenderScalarAnimation(1, {{s(0), 0, RenderInterpolation::easeIn}, {s(35), 1, RenderInterpolation::easeOut},
                                              {s(70), 0, RenderInterpolation::linear}});
    RenderVisualLayer still = visualLayer("s", textContent("x"), 0, s(70).ticks());
    // 35 s at 30 frames a second: 1,049 frames inside each gap.
    EXPECT_EQ(rasterFrameSampleCount(eased, {step, 1, {}}), 2 * 1049);
    EXPECT_EQ(rasterFrameSampleCount(still, {step, 1, {}}), 0);
    const std::vector<const RenderVisualLayer*> layers{&eased, &eased, &still};
    EXPECT_EQ(overlayFrameStride(layers, step), 1);
    const std::int64_t stride = overlayFrameStride(layers, step, 1000);
    EXPECT_EQ(stride, 5);
    EXPECT_LE(2 * rasterFrameSampleCount(eased, {step, stride, {}}), 1000);
    // A gap of 50,000 frames takes 1,999 of them, evenly.
    RenderVisualLayer longGap = visualLayer("l", textContent("x"), 0, s(50'000.0 / 30).ticks());
    longGap.opacity = RenderScalarAnimation(1, {{s(0), 0, RenderInterpolation::easeIn}});
    EXPECT_LE(rasterFrameSampleCount(longGap, {step, 1, {}}), 1999);
    EXPECT_GE(rasterFrameSampleCount(longGap, {step, 1, {}}), 1900);
}

// Video layers' ramps are counted before they are made, and all of them together kept within
// their bound by a lower rate: here 70 s of eased keyframes at 30 frames a second, twice.
TEST(RenderSamplingTest, VideoRampsAreBoundedForAllLayersTogether) {
    RenderVisualLayer eased = layerOf(70);
    eased.opacity = RenderScalarAnimation(1, {{s(0), 0, RenderInterpolation::easeIn}, {s(35), 1, RenderInterpolation::easeOut},
                                              {s(69.99), 0, RenderInterpolation::linear}});
    RenderVisualLayer linear = layerOf(3);
    linear.transform.scaleX = RenderScalarAnimation(1, {{s(1), 2, RenderInterpolation::linear}});
    RenderVisualLayer longGap = layerOf(36'000);
    longGap.opacity = RenderScalarAnimation(1, {{s(0), 0, RenderInterpolation::easeIn}});
    for (const RenderVisualLayer* layer : {&eased, &linear, &longGap, &eased}) {
        for (const double rate : {30.0, 23.976, 1.0, 0.5}) {
            EXPECT_EQ(visualSampleCount(*layer, rate), static_cast<std::int64_t>(visualSampleTimes(*layer, rate).size())) << rate;
        }
    }
    const std::vector<const RenderVisualLayer*> layers{&eased, &eased, &linear};
    EXPECT_EQ(videoSampleRate(layers, 30), 30);
    const double rate = videoSampleRate(layers, 30, 1000);
    EXPECT_LT(rate, 30);
    EXPECT_LE(2 * visualSampleCount(eased, rate) + visualSampleCount(linear, rate), 1000 + 10);
}

// The export's cancel ends the sampling of a layer of 10,000 eased keyframes 35 s apart (97
// hours) as it goes, and the tree's building before it.
TEST(RenderSamplingTest, ACancelEndsTheSamplingOfRasterLayers) {
    std::vector<RenderScalarKeyframe> keyframes;
    for (int i = 0; i < 10'000; ++i) keyframes.push_back({s(35.0 * i), 100.0 * (i % 2), RenderInterpolation::easeInOut});
    RenderVisualLayer layer = visualLayer("eased", textContent("x"), 0, s(35.0 * 9'999 + 1).ticks(), 1);
    layer.transform.translationX = RenderScalarAnimation(0, keyframes);
    int asked = 0;
    RasterOverlayLayer overlay;
    EXPECT_THROW(RenderCompositionBuilder::addRasterAnimations(layer, {frameDurationFor(30), 1, [&] { return ++asked == 3; }},
                                                               overlay),
                 CancellationError);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(overlay.keys.empty());

    const DictionaryRenderAssetResolver resolver(std::map<std::string, std::filesystem::path>{});
    const auto session = resolver.openSession({});
    session->stopReading();
    EXPECT_THROW(static_cast<void>(RenderCompositionBuilder::makeRasterOverlayTree(plan({layer}), *session)),
                 CancellationError);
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
        {{Kind::rasterLayersTooLargeForFrame, "shape64",
          "At 0.00 s the raster layers showing take 134784000 pixels, more than the 134217728 one frame may draw."},
         "Raster layer shape64 cannot be drawn with the layers showing with it. At 0.00 s the raster layers showing take "
         "134784000 pixels, more than the 134217728 one frame may draw."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

}  // namespace
}  // namespace zentavo::render
