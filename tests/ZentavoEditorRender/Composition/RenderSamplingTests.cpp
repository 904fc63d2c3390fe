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

// A text layer from `start` seconds with eased keyframes `spacing` seconds apart, the last at its
// end: it moves and fades between them, so no two neighbouring keys hold the same values.
RenderVisualLayer easedLayer(double start, double spacing, int keyframes) {
    const std::int64_t gap = s(spacing).ticks();
    RenderVisualLayer layer = visualLayer("eased", textContent("x"), s(start).ticks(), gap * (keyframes - 1));
    std::vector<RenderScalarKeyframe> moving;
    std::vector<RenderScalarKeyframe> fading;
    for (int i = 0; i < keyframes; ++i) {
        moving.push_back({RenderTime(gap * i), 100.0 * (i % 2) + i, RenderInterpolation::easeInOut});
        fading.push_back({RenderTime(gap * i), i % 2 == 0 ? 0.2 : 0.9, RenderInterpolation::easeIn});
    }
    layer.transform.translationX = RenderScalarAnimation(0, moving);
    layer.opacity = RenderScalarAnimation(1, fading);
    return layer;
}

// The keys hold the values the animations give at their instants, looked up from the first
// keyframe.
void expectScannedValues(const RenderVisualLayer& layer, const std::vector<RasterOverlayLayer::Key>& keys,
                         const std::string& label) {
    const RenderTime start = layer.timelineRange.start;
    for (const RasterOverlayLayer::Key& key : keys) {
        const RenderTime local = std::clamp(key.instant - start, RenderTime::zero(), layer.timelineRange.duration);
        EXPECT_EQ(key.opacity, static_cast<float>(std::clamp(layer.opacity.value(local), 0.0, 1.0))) << label;
        EXPECT_EQ(key.transform, layer.transform.value(local)) << label;
    }
}

std::vector<RenderTime> instantsOf(const std::vector<RasterOverlayLayer::Key>& keys) {
    std::vector<RenderTime> instants;
    for (const RasterOverlayLayer::Key& key : keys) instants.push_back(key.instant);
    return instants;
}

// A raster layer's curves are sampled 60 times a second whatever the plan's frame rate, evenly
// inside each gap between keyframes (rounded down to the tick) and out of step with the frames,
// as the layer starts at 0.41 s: a half-second gap gets 29 keys inside it, one of 0.37 s 22. The
// layer's last tick ends them.
TEST(RenderSamplingTest, RasterKeysAreSampledSixtyTimesASecondWhateverTheFrameRate) {
    struct Case {
        double frameRate;
        double spacing;  // seconds between keyframes
        std::int64_t samplesPerGap;
    };
    const std::vector<Case> cases{{24, 0.5, 30}, {30, 0.5, 30}, {60, 0.5, 30}, {24, 0.37, 23}};
    const DictionaryRenderAssetResolver resolver(std::map<std::string, std::filesystem::path>{});
    const auto session = resolver.openSession({});
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.frameRate) + " fps, keyframes " + std::to_string(c.spacing) + " s apart";
        const RenderVisualLayer layer = easedLayer(0.41, c.spacing, 5);
        EditorRenderPlan eased = plan({layer});
        eased.frameRate = c.frameRate;
        const auto tree = RenderCompositionBuilder::makeRasterOverlayTree(eased, *session);
        ASSERT_TRUE(tree && tree->layers.size() == 1) << label;

        const RenderTime start = layer.timelineRange.start;
        const std::int64_t gap = s(c.spacing).ticks();
        std::vector<RenderTime> expected;
        for (std::int64_t i = 0; i < 4; ++i) {
            for (std::int64_t j = 0; j < c.samplesPerGap; ++j) {
                expected.push_back(start + RenderTime(gap * i + gap * j / c.samplesPerGap));
            }
        }
        expected.push_back(start + layer.timelineRange.duration - RenderTime(1));
        EXPECT_EQ(instantsOf(tree->layers[0].keys), expected) << label;
        expectScannedValues(layer, tree->layers[0].keys, label);
    }
}

// The layers of an export sample their curves at their rate (60 a second for raster layers,
// the frame rate for video) unless all of them together would take more than their bound; then
// at the highest whole fraction of it that keeps them within it, or, when their keyframes alone
// pass it, at the fraction where no curve adds any. Here ordinary layers, a layer of 10,000
// eased keyframes 35 s apart (97 hours) alone and among them, and bounds scaled down.
TEST(RenderSamplingTest, SampleRatesAreLoweredOnlyBeyondTheBoundOfAllLayersTogether) {
    const RenderVisualLayer ordinary = easedLayer(0.41, 0.5, 5);
    const RenderVisualLayer hours = easedLayer(0, 35, 10'000);
    const RenderVisualLayer keyed = easedLayer(0, 1, 1'500);
    RenderVisualLayer linear = layerOf(3);
    linear.transform.scaleX = RenderScalarAnimation(1, {{s(1), 2, RenderInterpolation::linear}});
    RenderVisualLayer longGap = layerOf(36'000);
    longGap.opacity = RenderScalarAnimation(1, {{s(0), 0, RenderInterpolation::easeIn}});
    for (const RenderVisualLayer* layer : std::vector<const RenderVisualLayer*>{&ordinary, &keyed, &linear, &longGap}) {
        for (const double rate : {60.0, 23.976, 1.0, 0.5}) {
            EXPECT_EQ(visualSampleCount(*layer, rate), static_cast<std::int64_t>(visualSampleTimes(*layer, rate).size())) << rate;
        }
    }

    struct Case {
        std::vector<const RenderVisualLayer*> layers;
        double rate;
        std::int64_t maximum;
        bool lowered;
    };
    const std::vector<Case> cases{
        {{&ordinary, &ordinary, &linear, &longGap}, overlaySampleRate, maximumRasterKeySamples, false},
        {{&hours}, overlaySampleRate, maximumRasterKeySamples, true},
        {{&ordinary, &hours, &linear}, overlaySampleRate, maximumRasterKeySamples, true},
        {{&ordinary, &linear}, 30, maximumVideoRampSamples, false},
        {{&ordinary, &ordinary, &linear}, 30, 100, true},
        {{&keyed, &ordinary}, overlaySampleRate, 1000, true},
    };
    const auto samples = [](const std::vector<const RenderVisualLayer*>& layers, double rate) {
        std::int64_t total = 0;
        for (const RenderVisualLayer* layer : layers) total += visualSampleCount(*layer, rate);
        return total;
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        const double rate = boundedSampleRate(c.layers, c.rate, c.maximum);
        if (!c.lowered) {
            EXPECT_EQ(rate, c.rate) << index;
            continue;
        }
        const double divisor = c.rate / rate;
        EXPECT_GT(divisor, 1) << index;
        EXPECT_EQ(divisor, std::round(divisor)) << index;
        // No curve adds any sample at rate 0.
        const std::int64_t within = std::max(c.maximum, samples(c.layers, 0));
        EXPECT_LE(samples(c.layers, rate), within) << index;
        EXPECT_GT(samples(c.layers, c.rate / (divisor - 1)), within) << index;
    }

    // At a lowered rate the keys follow it: a third of 60 a second, 10 keys to the half second.
    const double third = boundedSampleRate({&ordinary, &ordinary}, overlaySampleRate, 100);
    RasterOverlayLayer overlay;
    RenderCompositionBuilder::addRasterAnimations(ordinary, {third, {}}, overlay);
    std::vector<RenderTime> expected;
    for (std::int64_t i = 0; i < 40; ++i) expected.push_back(ordinary.timelineRange.start + RenderTime(30'000 * i));
    expected.push_back(ordinary.timelineRange.end() - RenderTime(1));
    EXPECT_EQ(instantsOf(overlay.keys), expected);
    expectScannedValues(ordinary, overlay.keys, "a third of the rate");
}

// The export's cancel ends the sampling of the 97-hour layer as it goes, and the tree's
// building before it.
TEST(RenderSamplingTest, ACancelEndsTheSamplingOfRasterLayers) {
    const RenderVisualLayer layer = easedLayer(0, 35, 10'000);
    const double rate = boundedSampleRate({&layer}, overlaySampleRate, maximumRasterKeySamples);
    int asked = 0;
    RasterOverlayLayer overlay;
    EXPECT_THROW(RenderCompositionBuilder::addRasterAnimations(layer, {rate, [&] { return ++asked == 3; }}, overlay),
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

// An audio layer of `keyframes` gain keyframes `spacing` seconds apart, easing up and down
// between them, the last at its end, with eased fades of 2 s at both ends.
RenderAudioLayer swellingLayer(double spacing, int keyframes) {
    const std::int64_t gap = s(spacing).ticks();
    RenderAudioLayer layer = audioLayer("swell", "x", s(0.4).ticks(), gap * (keyframes - 1));
    std::vector<RenderScalarKeyframe> gains;
    for (int i = 0; i < keyframes; ++i) {
        gains.push_back({RenderTime(gap * i), i % 2 == 0 ? 0.3 : 1.2, RenderInterpolation::easeInOut});
    }
    layer.gain = RenderScalarAnimation(1, gains);
    layer.fadeIn = RenderAudioFade{s(2), RenderInterpolation::easeIn};
    layer.fadeOut = RenderAudioFade{s(2), RenderInterpolation::easeOut};
    return layer;
}

// Every `stride`th ramp (and the last) runs between the instants given, from and to the
// volume the scan from the first keyframe gives there.
void expectScannedRamps(const RenderAudioLayer& layer, const AudioMixInputParameters& parameters,
                        const std::vector<RenderTime>& times, std::size_t stride, const std::string& label) {
    ASSERT_EQ(parameters.volumeRamps.size() + 1, times.size()) << label;
    const auto expectScanned = [&](std::size_t i) {
        const Ramp<float>& ramp = parameters.volumeRamps[i];
        EXPECT_EQ(ramp.start, audioGain(layer, times[i])) << label << " ramp " << i;
        EXPECT_EQ(ramp.end, audioGain(layer, times[i + 1])) << label << " ramp " << i;
        EXPECT_EQ(ramp.timeRange, (RenderTimeRange{layer.timelineStart + times[i], times[i + 1] - times[i]})) << label;
    };
    for (std::size_t i = 0; i < parameters.volumeRamps.size(); i += stride) expectScanned(i);
    expectScanned(parameters.volumeRamps.size() - 1);
}

// Ordinary audio layers of an export keep the ramps they always had: 30 a second through every
// gap of a layer with a curve, one a gap where all is linear, the volume of each end as the
// scan from the first keyframe gives it, also for keyframes stored out of time order.
TEST(RenderSamplingTest, OrdinaryAudioLayersKeepTheirRampsWithGainLookedUpByPosition) {
    RenderAudioLayer linear = audioLayer("linear", "x", 0, s(10).ticks());
    linear.fadeIn = RenderAudioFade{s(2), RenderInterpolation::linear};
    linear.fadeOut = RenderAudioFade{s(2), RenderInterpolation::linear};
    linear.gain = RenderScalarAnimation(1, {{s(5), 0.5, RenderInterpolation::linear}, {s(6), 2, RenderInterpolation::linear}});
    RenderAudioLayer held = linear;
    held.fadeIn->curve = RenderInterpolation::hold;
    held.fadeOut->curve = RenderInterpolation::hold;
    RenderAudioLayer unsorted = audioLayer("unsorted", "x", s(3).ticks(), s(7).ticks());
    unsorted.gain.keyframes = {{s(4), 0.2, RenderInterpolation::easeOut}, {s(1), 0.9, RenderInterpolation::easeIn},
                               {s(1), 0.1, RenderInterpolation::hold}, {s(6.5), 1, RenderInterpolation::linear}};
    RenderAudioLayer muted = swellingLayer(1.5, 6);
    muted.muted = true;
    const RenderAudioLayer swelling = swellingLayer(1.5, 6);
    const RenderAudioLayer hour = swellingLayer(600, 7);
    const RenderAudioLayer plain = audioLayer("plain", "x", 0, s(10).ticks());

    struct Case {
        const RenderAudioLayer* layer;
        std::size_t ramps;
        std::string label;
    };
    const std::vector<Case> cases{{&linear, 5, "linear"},     {&held, 300, "held fades"},
                                  {&unsorted, 210, "unsorted"}, {&muted, 225, "muted"},
                                  {&swelling, 225, "swelling"}, {&hour, 6 * 2000 + 2 * 60, "an hour"},
                                  {&plain, 300, "plain"}};
    std::vector<const RenderAudioLayer*> layers;
    for (const Case& c : cases) layers.push_back(c.layer);
    const double rate = boundedAudioSampleRate(layers, audioSampleRate, maximumAudioRampSamples);
    EXPECT_EQ(rate, audioSampleRate);
    for (const Case& c : cases) {
        AudioMixInputParameters parameters;
        applyAudioAnimation(*c.layer, rate, {}, parameters);
        EXPECT_EQ(parameters.volumeRamps.size(), c.ramps) << c.label;
        EXPECT_EQ(audioSampleCount(*c.layer, rate), static_cast<std::int64_t>(c.ramps + 1)) << c.label;
        expectScannedRamps(*c.layer, parameters, audioSampleTimes(*c.layer), 1, c.label);
    }
}

// All the audio layers of an export together keep within their bound: a layer of 10,000 eased
// gain keyframes 35 s apart (97 hours) lowers the rate, for itself and an ordinary layer beside
// it, to the highest whole fraction of 30 a second that fits, with the volumes still those of
// the scan.
TEST(RenderSamplingTest, AudioRampsAreBoundedForAllLayersTogether) {
    const RenderAudioLayer hours = swellingLayer(35, 10'000);
    const RenderAudioLayer ordinary = swellingLayer(1.5, 6);
    for (const double rate : {3.0, 1.0, 0.5}) {
        EXPECT_EQ(audioSampleCount(hours, rate), static_cast<std::int64_t>(audioSampleTimes(hours, rate).size())) << rate;
    }
    const std::vector<const RenderAudioLayer*> layers{&hours, &ordinary};
    const double rate = boundedAudioSampleRate(layers, audioSampleRate, maximumAudioRampSamples);
    const double divisor = audioSampleRate / rate;
    EXPECT_GT(divisor, 1);
    EXPECT_EQ(divisor, std::round(divisor));
    const auto samples = [&](double at) { return audioSampleCount(hours, at) + audioSampleCount(ordinary, at); };
    EXPECT_LE(samples(rate), maximumAudioRampSamples);
    EXPECT_GT(samples(audioSampleRate / (divisor - 1)), maximumAudioRampSamples);

    AudioMixInputParameters parameters;
    applyAudioAnimation(hours, rate, {}, parameters);
    EXPECT_LE(static_cast<std::int64_t>(parameters.volumeRamps.size()), maximumAudioRampSamples);
    EXPECT_GE(parameters.volumeRamps.size(), 9'999u);
    expectScannedRamps(hours, parameters, audioSampleTimes(hours, rate), 997, "97 hours");
}

// The export's cancel ends the writing of the 97-hour layer's ramps as it goes, and the
// building of an export's audio before its next layer.
TEST(RenderSamplingTest, ACancelEndsTheRampsOfAudioLayers) {
    const RenderAudioLayer hours = swellingLayer(35, 10'000);
    const double rate = boundedAudioSampleRate({&hours}, audioSampleRate, maximumAudioRampSamples);
    int asked = 0;
    AudioMixInputParameters parameters;
    EXPECT_THROW(applyAudioAnimation(hours, rate, [&] { return ++asked == 3; }, parameters), CancellationError);
    EXPECT_EQ(asked, 3);

    const DictionaryRenderAssetResolver resolver(
        std::map<std::string, std::filesystem::path>{{"x", std::filesystem::path("/nonexistent/swell.wav")}});
    const auto session = resolver.openSession({"x"});
    session->stopReading();
    EXPECT_THROW(static_cast<void>(RenderCompositionBuilder::build(plan({}, {hours}), *session)), CancellationError);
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
    applyAudioAnimation(muted, audioSampleRate, {}, parameters);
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
