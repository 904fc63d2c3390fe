#pragma once

#include "Platform/Graphics/BitmapCanvas.h"
#include "ZentavoEditorRender/RenderPlan/RenderAudioLayer.h"
#include "ZentavoEditorRender/RenderPlan/RenderVisualLayer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zentavo::render {

// The compositor and the mixer take linear ramps between instants; plan animations have eased
// curves, holds and fades. These functions choose the instants (a layer's bounds and keyframe
// times, plus evenly spaced ones where a curve is not linear), evaluate the animations there
// and write one linear ramp per pair of neighbouring instants.

using platform::AffineTransform;

// Times local to a layer, ascending, without repeats. Gaps longer than one step of
// `frameRate` get up to 1,999 evenly spaced interior samples when curve sampling is needed.
[[nodiscard]] std::vector<RenderTime> expandedSampleTimes(const std::vector<RenderTime>& sortedTimes, double frameRate,
                                                          bool requiresCurveSampling);
// 0, the layer's duration and every keyframe time of its six animations; sampled at
// `frameRate` when any keyframe is not linear.
[[nodiscard]] std::vector<RenderTime> visualSampleTimes(const RenderVisualLayer& layer, double frameRate);
// How many times visualSampleTimes gives, without making them.
[[nodiscard]] std::int64_t visualSampleCount(const RenderVisualLayer& layer, double frameRate);
// The rate the curves of these layers are sampled at together: `rate`, or the highest whole
// fraction of it at which all their samples (visualSampleCount) come to at most
// `maximumSamples`. When their keyframes alone take more, the fraction at which no curve adds
// any.
[[nodiscard]] double boundedSampleRate(const std::vector<const RenderVisualLayer*>& layers, double rate,
                                       std::int64_t maximumSamples);
// The same for audio layers (audioSampleCount).
[[nodiscard]] double boundedAudioSampleRate(const std::vector<const RenderAudioLayer*>& layers, double rate,
                                            std::int64_t maximumSamples);

// The ramps all the video layers of one export may take together: about 140 MB, and every
// frame of some 9 hours of eased layers at 30 frames a second. Beyond it they are sampled at a
// lower rate (boundedSampleRate); their curves are then followed by straight lines a few frames
// long, which no eye tells from the curve.
inline constexpr std::int64_t maximumVideoRampSamples = 1LL << 20;

// Raster layers' curves are sampled at this rate whatever the plan's frame rate.
inline constexpr double overlaySampleRate = 60;
// The samples all the raster layers of one export may take together: about 117 MB of keys, and
// some 9.7 hours of eased layers at 60 a second. Beyond it they are sampled at a lower rate
// (boundedSampleRate): their curves are then followed by straight lines a few frames long,
// which no eye tells from the curve.
inline constexpr std::int64_t maximumRasterKeySamples = 1LL << 21;

// How a raster layer's keys are sampled: its curves at `rate`. `stopped`, when given, is asked
// every few thousand keys: once it answers true the sampling ends with CancellationError.
struct RasterKeySampling {
    double rate = overlaySampleRate;
    std::function<bool()> stopped;
};

// A visual layer's six animations, each evaluated as `value` does but by position
// (RenderScalarAnimationLookup). The layer must outlive it.
class VisualAnimationLookup {
public:
    explicit VisualAnimationLookup(const RenderVisualLayer& layer);
    [[nodiscard]] RenderTransform transform(RenderTime local) const;
    [[nodiscard]] double opacity(RenderTime local) const;

private:
    RenderScalarAnimationLookup translationX_;
    RenderScalarAnimationLookup translationY_;
    RenderScalarAnimationLookup scaleX_;
    RenderScalarAnimationLookup scaleY_;
    RenderScalarAnimationLookup rotationDegrees_;
    RenderScalarAnimationLookup opacity_;
};

// Audio layers' curves are sampled at this rate.
inline constexpr double audioSampleRate = 30;
// The volume ramps all the audio layers of one export may take together: about 25 MB, and
// some 9.7 hours of eased gain at 30 a second. Beyond it they are sampled at a lower rate
// (boundedAudioSampleRate): a fade or a swell is then followed by straight lines a few tenths of a
// second long, which no ear tells from the curve.
inline constexpr std::int64_t maximumAudioRampSamples = 1LL << 20;

// 0, the source duration, gain keyframes and fade bounds; sampled at `rate` unless every gain
// keyframe is linear and both fades are present and linear.
[[nodiscard]] std::vector<RenderTime> audioSampleTimes(const RenderAudioLayer& layer, double rate = audioSampleRate);
// How many times audioSampleTimes gives, without making them.
[[nodiscard]] std::int64_t audioSampleCount(const RenderAudioLayer& layer, double rate);
// Gain × fades (0 when muted), clamped to [0, 1], at a time local to the layer.
[[nodiscard]] float audioGain(const RenderAudioLayer& layer, RenderTime local);

// An audio layer's volume at many instants, each exactly as audioGain gives it, with the gain
// evaluated by position (RenderScalarAnimationLookup). The layer must outlive it.
class AudioGainLookup {
public:
    explicit AudioGainLookup(const RenderAudioLayer& layer);
    [[nodiscard]] float gain(RenderTime local) const;

private:
    const RenderAudioLayer* layer_;
    RenderScalarAnimationLookup gain_;
};

[[nodiscard]] AffineTransform toAffine(const std::array<double, 6>& matrix);
// A picture's size as shown: |size mapped by the transform|, rounded half away from zero.
[[nodiscard]] RenderSize displayedSize(double width, double height, const AffineTransform& transform);

// Where a video picture lands on the canvas with identity animation values: oriented by its
// preferred transform, scaled into the layer's frame (or the canvas) by the content mode and
// centred there.
[[nodiscard]] AffineTransform videoPlacement(double naturalWidth, double naturalHeight,
                                             const AffineTransform& preferredTransform, RenderSize canvas,
                                             const RenderVisualLayout& layout);
// The placement turned and scaled about the centre of the target rectangle, then moved.
[[nodiscard]] AffineTransform animatedVideoTransform(const AffineTransform& placement, RenderPoint targetCentre,
                                                     const RenderTransform& values);

// One linear ramp over a composition time range.
template <typename Value>
struct Ramp {
    Value start;
    Value end;
    RenderTimeRange timeRange;
};

// How one video track is drawn: its transform and opacity over composition time.
struct VideoLayerInstruction {
    std::size_t trackIndex = 0;
    std::vector<Ramp<AffineTransform>> transformRamps;
    std::vector<Ramp<float>> opacityRamps;
    std::optional<RenderTime> transparentFrom;  // opacity 0 from this instant on

    // Before the first ramp the platform defaults apply (identity, opaque); between and after
    // ramps the last ramp's end value holds.
    [[nodiscard]] AffineTransform transform(RenderTime time) const;
    [[nodiscard]] float opacity(RenderTime time) const;
};

// How loud one audio track plays over composition time.
struct AudioMixInputParameters {
    std::size_t trackIndex = 0;
    std::vector<Ramp<float>> volumeRamps;
    std::optional<std::pair<RenderTime, float>> volumeFrom;  // a single volume set at an instant

    [[nodiscard]] float volume(RenderTime time) const;
};

// Writes the layer's transform and opacity ramps at its sample instants.
void applyVisualAnimation(const RenderVisualLayer& layer, double naturalWidth, double naturalHeight,
                          const AffineTransform& preferredTransform, RenderSize canvas, double frameRate,
                          VideoLayerInstruction& instruction);
// Writes the layer's volume ramps, its curves sampled at `rate`. `stopped`, when given, is asked
// every few thousand ramps: once it answers true the writing ends with CancellationError.
void applyAudioAnimation(const RenderAudioLayer& layer, double rate, const std::function<bool()>& stopped,
                         AudioMixInputParameters& parameters);

}  // namespace zentavo::render
