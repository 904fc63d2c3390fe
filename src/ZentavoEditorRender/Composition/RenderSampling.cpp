/*
 * Turns the keyframed values of visual and audio layers into short linear ramps, and reads such
 * ramps back at a given time. A layer's keyframe times, ends and fade edges form a sorted list of
 * base times, and gaps between them are split further when a curve has to be followed. The apply
 * functions evaluate the layer at those times and append one ramp per neighbouring pair, which the
 * transform, opacity and volume readers then look up by binary search. The bounded rate functions
 * run before that, to find a sampling rate that keeps the number of times within a budget. They
 * count by the same rules as the expansion uses, so the two must change together.
 */
#include "ZentavoEditorRender/Composition/RenderSampling.h"

#include "Foundation/Error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zentavo::render {

namespace {

// A gap is split into at most this many parts, which adds at most 1,999 times between its two
// ends, however long the gap or high the rate.
constexpr std::int64_t maximumSamplesPerGap = 2000;
// Ramps written between two looks at the export's cancel.
constexpr std::size_t rampsBetweenStops = 4096;

double clampedUnit(double value) {
    if (value <= 0) return 0;
    if (value > 1) return 1;
    return value;
}

// Maps progress 0 to 1 onto a curve: at p = 0.25, easeIn gives 0.0625, easeOut 0.4375 and
// easeInOut 0.15625. hold stays at 0 even at p = 1, so a fade in with it is silent until its
// duration has passed, and a fade out with it leaves the gain as it was.
double curve(RenderInterpolation interpolation, double p) {
    switch (interpolation) {
        case RenderInterpolation::linear: return p;
        case RenderInterpolation::easeIn: return p * p;
        case RenderInterpolation::easeOut: return 1 - (1 - p) * (1 - p);
        case RenderInterpolation::easeInOut: return p * p * (3 - 2 * p);
        case RenderInterpolation::hold: return 0;
    }
    // Reached only by a value outside the listed enumerators, which is then treated as linear.
    return p;
}

// The pointers lead into `layer`, so they are good only while it lives.
std::vector<const RenderScalarAnimation*> visualAnimations(const RenderVisualLayer& layer) {
    return {&layer.transform.translationX, &layer.transform.translationY, &layer.transform.scaleX,
            &layer.transform.scaleY,       &layer.transform.rotationDegrees, &layer.opacity};
}

// a × (1 − p) + b × p, componentwise: how a compositor interpolates a transform ramp.
AffineTransform mix(const AffineTransform& a, const AffineTransform& b, double p) {
    // The matrix entries are mixed, not the angle or scale behind them. Halfway between no
    // rotation and a quarter turn the picture is also smaller, which is why a curved animation is
    // followed by many short ramps.
    const auto lerp = [p](double x, double y) { return x + (y - x) * p; };
    return {lerp(a.a, b.a), lerp(a.b, b.b), lerp(a.c, b.c), lerp(a.d, b.d), lerp(a.tx, b.tx), lerp(a.ty, b.ty)};
}

// 0, the layer's duration and every keyframe time of its six animations, ascending, without
// repeats; whether any of those keyframes is not linear.
std::pair<std::vector<RenderTime>, bool> visualBaseTimes(const RenderVisualLayer& layer) {
    // Both ends are put in even when no keyframe lies there, so the ramps cover the whole layer.
    // Keyframe times are taken as they are, without being limited to the layer's duration.
    std::vector<RenderTime> times{RenderTime::zero(), layer.timelineRange.duration};
    bool curved = false;
    for (const RenderScalarAnimation* animation : visualAnimations(layer)) {
        for (const RenderScalarKeyframe& keyframe : animation->keyframes) {
            times.push_back(keyframe.time);
            // One curved keyframe in any of the six animations has all of the layer's gaps
            // sampled, because the animations share one list of times.
            curved = curved || keyframe.interpolation != RenderInterpolation::linear;
        }
    }
    std::sort(times.begin(), times.end());
    // unique drops only neighbouring repeats, so the sort has to come first. A layer of zero
    // duration whose keyframes, if any, are all at 0 ends up with the single time 0.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return {std::move(times), curved};
}

// 0, the source duration, every gain keyframe time and the fades' inner ends, ascending,
// without repeats; whether curve sampling is needed (a curved gain, a fade that is absent or
// not linear).
std::pair<std::vector<RenderTime>, bool> audioBaseTimes(const RenderAudioLayer& layer) {
    const RenderTime length = layer.sourceRange.duration;
    std::vector<RenderTime> times{RenderTime::zero(), length};
    bool curved = false;
    for (const RenderScalarKeyframe& keyframe : layer.gain.keyframes) {
        times.push_back(keyframe.time);
        curved = curved || keyframe.interpolation != RenderInterpolation::linear;
    }
    if (layer.fadeIn) times.push_back(layer.fadeIn->duration);
    if (layer.fadeOut) times.push_back(length - layer.fadeOut->duration);
    // Only a layer with linear gain keyframes and two linear fades goes without sampling.
    curved = curved || !layer.fadeIn || layer.fadeIn->curve != RenderInterpolation::linear || !layer.fadeOut ||
             layer.fadeOut->curve != RenderInterpolation::linear;
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return {std::move(times), curved};
}

// The gain at `local` (`value`, however found) times the layer's fades, clamped to [0, 1].
float withFades(const RenderAudioLayer& layer, double value, RenderTime local) {
    const double t = local.seconds();
    // The strict comparison gives the full gain exactly at the fade's end. A fade of zero length
    // is passed over, which also avoids dividing by zero.
    if (layer.fadeIn && layer.fadeIn->duration > RenderTime::zero() && local < layer.fadeIn->duration) {
        const double p = std::clamp(t / layer.fadeIn->duration.seconds(), 0.0, 1.0);
        value *= curve(layer.fadeIn->curve, p);
    }
    if (layer.fadeOut && layer.fadeOut->duration > RenderTime::zero()) {
        // The fade out is measured back from the end of the source. With a length of 10 s and a
        // fade of 2 s it starts at 8 s, so at 9 s q is 0.5 and a linear fade halves the value.
        // Where both fades overlap, both factors apply.
        const RenderTime fadeStart = layer.sourceRange.duration - layer.fadeOut->duration;
        if (local > fadeStart) {
            const double q = std::clamp((local - fadeStart).seconds() / layer.fadeOut->duration.seconds(), 0.0, 1.0);
            value *= 1 - curve(layer.fadeOut->curve, q);
        }
    }
    return static_cast<float>(clampedUnit(value));
}

// How many times expandedSampleTimes gives, without making them. The repeats it leaves out come
// only of a gap of fewer ticks than samples, which no rate below a sample a tick gives.
std::int64_t expandedSampleCount(const std::vector<RenderTime>& sortedTimes, double frameRate, bool requiresCurveSampling) {
    // Starts from the base times, which are kept at any rate, and adds what each gap would gain.
    // Must follow the same steps as expandedSampleTimes, or a budget checked here would not hold
    // there.
    auto count = static_cast<std::int64_t>(sortedTimes.size());
    if (!requiresCurveSampling || count < 2) return count;
    // A rate of 1 or less uses a step of one second, which keeps a zero rate out of the division.
    const RenderTime step = RenderTime::fromSeconds(1.0 / (frameRate > 1 ? frameRate : 1.0));
    for (std::size_t i = 0; i + 1 < sortedTimes.size(); ++i) {
        const std::int64_t gap = (sortedTimes[i + 1] - sortedTimes[i]).ticks();
        if (gap <= step.ticks()) continue;
        const double samples = std::ceil(frameRate * static_cast<double>(gap) / static_cast<double>(RenderTime::timescale));
        // Written as a negation so that a NaN count is skipped too.
        if (!(samples >= 2)) continue;
        // The limit is compared as a double before the cast, since converting a double too large
        // for the integer type is undefined.
        const std::int64_t n = samples >= static_cast<double>(maximumSamplesPerGap) ? maximumSamplesPerGap
                                                                                     : static_cast<std::int64_t>(samples);
        // Splitting into n parts adds n - 1 inner times: a gap of 1 s at 30 samples a second gains
        // 29.
        count += n - 1;
    }
    return count;
}

// The highest whole fraction of `rate` at which these layers' base times (and whether each
// needs its curves sampled) give at most `maximumSamples` together; see boundedSampleRate.
double boundedRate(const std::vector<std::pair<std::vector<RenderTime>, bool>>& bases, double rate,
                   std::int64_t maximumSamples) {
    std::int64_t keyframeTimes = 0;
    for (const auto& base : bases) keyframeTimes += static_cast<std::int64_t>(base.first.size());
    // Each layer gives fewer than 2,000 per keyframe, so this cannot overflow.
    const auto samplesAt = [&](std::int64_t divisor) {
        std::int64_t total = 0;
        for (const auto& [times, curved] : bases) {
            total += expandedSampleCount(times, rate / static_cast<double>(divisor), curved);
        }
        return total;
    };
    // Lowering the rate cannot remove base times, so a budget below their number is raised to it.
    // Otherwise no divisor would ever fit.
    const std::int64_t most = std::max(maximumSamples, keyframeTimes);
    const std::int64_t total = samplesAt(1);
    if (total <= most) return rate;
    // A lower rate never gives more samples, but not fewer in proportion either: a gap that had
    // its most keeps more than its share, and every gap's count is rounded up. From the
    // proportional guess the divisor doubles until the samples fit; the least divisor that
    // fits lies between the last two. A rate at which no gap gets any fits at last (a finite
    // one: the doubling stops short of overflow).
    std::int64_t over = 1;
    // Divisor 1 has just failed, so the guess starts at 2 or more. `most` is not zero here: with
    // no base times the total is 0 and the function has already returned.
    std::int64_t fits = std::max<std::int64_t>(2, (total + most - 1) / most);
    while (samplesAt(fits) > most && fits < std::numeric_limits<std::int64_t>::max() / 2) {
        over = fits;
        fits *= 2;
    }
    // Throughout, `over` gives too many samples and `fits` is the candidate that does not. For one
    // curved gap of 10 s at rate 60 with a budget of 100, the total is 601 and the guess 7 gives
    // 87. The search then tries 4 (151), 5 (121) and 6 (101), all too many, and keeps 7, a rate of
    // about 8.57.
    while (fits - over > 1) {
        const std::int64_t middle = over + (fits - over) / 2;
        if (samplesAt(middle) <= most) {
            fits = middle;
        } else {
            over = middle;
        }
    }
    return rate / static_cast<double>(fits);
}

// The base times are gathered and sorted once per layer, so each divisor tried in boundedRate
// costs only a count.
template <typename Layer, typename BaseTimes>
double boundedSampleRateOf(const std::vector<const Layer*>& layers, double rate, std::int64_t maximumSamples,
                           BaseTimes baseTimes) {
    std::vector<std::pair<std::vector<RenderTime>, bool>> bases;
    bases.reserve(layers.size());
    for (const Layer* layer : layers) bases.push_back(baseTimes(*layer));
    return boundedRate(bases, rate, maximumSamples);
}

// Gives the ramp that rules at `time` and how far along it is. Returns null, leaving `progress`
// untouched, when there are no ramps or `time` is before the first. The pointer leads into
// `ramps`, so it is good only until that vector changes.
template <typename Value>
const Ramp<Value>* rampAtOrBefore(const std::vector<Ramp<Value>>& ramps, RenderTime time, double& progress) {
    // Ramps are written in time order; the last one that starts at or before `time` rules.
    const auto after = std::upper_bound(ramps.begin(), ramps.end(), time,
                                        [](RenderTime t, const Ramp<Value>& ramp) { return t < ramp.timeRange.start; });
    if (after == ramps.begin()) return nullptr;
    const Ramp<Value>& ramp = *(after - 1);
    const double elapsed = static_cast<double>((time - ramp.timeRange.start).ticks());
    const double length = static_cast<double>(ramp.timeRange.duration.ticks());
    // Clamping holds a ramp's end value until the next ramp starts: for a start at tick 10 and a
    // length of 4, tick 11 gives 0.25 and tick 20 gives 1. A ramp without length counts as
    // finished.
    progress = length > 0 ? std::clamp(elapsed / length, 0.0, 1.0) : 1.0;
    return &ramp;
}

}  // namespace

VisualAnimationLookup::VisualAnimationLookup(const RenderVisualLayer& layer)
    : translationX_(layer.transform.translationX), translationY_(layer.transform.translationY),
      scaleX_(layer.transform.scaleX), scaleY_(layer.transform.scaleY),
      rotationDegrees_(layer.transform.rotationDegrees), opacity_(layer.opacity) {}

// `local` counts from the layer's start, not from that of the timeline; applyVisualAnimation adds
// the start only when it places the ramps.
RenderTransform VisualAnimationLookup::transform(RenderTime local) const {
    return {{translationX_.value(local), translationY_.value(local)},
            scaleX_.value(local),
            scaleY_.value(local),
            rotationDegrees_.value(local)};
}

// The value is not limited to the range 0 to 1 here; applyVisualAnimation clamps it.
double VisualAnimationLookup::opacity(RenderTime local) const { return opacity_.value(local); }

// Keeps the base times and divides each gap longer than a step into equal parts. `sortedTimes`
// must be ascending. At 4 samples a second, a gap from 0 to 1 s gains 0.25, 0.5 and 0.75.
std::vector<RenderTime> expandedSampleTimes(const std::vector<RenderTime>& sortedTimes, double frameRate,
                                            bool requiresCurveSampling) {
    if (!requiresCurveSampling || sortedTimes.size() < 2) return sortedTimes;
    const RenderTime step = RenderTime::fromSeconds(1.0 / (frameRate > 1 ? frameRate : 1.0));
    // Each gap's samples lie strictly inside it and in order: the list stays ascending.
    std::vector<RenderTime> times;
    for (std::size_t i = 0; i + 1 < sortedTimes.size(); ++i) {
        const RenderTime a = sortedTimes[i];
        const std::int64_t gap = (sortedTimes[i + 1] - a).ticks();
        if (times.empty() || times.back() < a) times.push_back(a);
        if (gap <= step.ticks()) continue;
        const double count = std::ceil(frameRate * static_cast<double>(gap) / static_cast<double>(RenderTime::timescale));
        if (!(count >= 2)) continue;
        const std::int64_t n = count >= static_cast<double>(maximumSamplesPerGap) ? maximumSamplesPerGap
                                                                                   : static_cast<std::int64_t>(count);
        for (std::int64_t j = 1; j < n; ++j) {
            // gap × j / n rounded toward zero, split so that a gap of centuries cannot overflow.
            const std::int64_t offset = (gap / n) * j + (gap % n) * j / n;
            const RenderTime sample = a + RenderTime(offset);
            // When a gap has fewer ticks than parts, some offsets coincide. A gap of 3 ticks in 4
            // parts gives 0, 1 and 2, and the 0 is dropped as a repeat of the gap's start.
            if (times.back() < sample) times.push_back(sample);
        }
    }
    // The loop writes only the left end of each gap, so the last time is added here.
    if (times.back() < sortedTimes.back()) times.push_back(sortedTimes.back());
    return times;
}

std::vector<RenderTime> visualSampleTimes(const RenderVisualLayer& layer, double frameRate) {
    auto [times, curved] = visualBaseTimes(layer);
    return expandedSampleTimes(times, frameRate, curved);
}

std::int64_t visualSampleCount(const RenderVisualLayer& layer, double frameRate) {
    const auto [times, curved] = visualBaseTimes(layer);
    return expandedSampleCount(times, frameRate, curved);
}

std::vector<RenderTime> audioSampleTimes(const RenderAudioLayer& layer, double rate) {
    auto [times, curved] = audioBaseTimes(layer);
    return expandedSampleTimes(times, rate, curved);
}

std::int64_t audioSampleCount(const RenderAudioLayer& layer, double rate) {
    const auto [times, curved] = audioBaseTimes(layer);
    return expandedSampleCount(times, rate, curved);
}

// The budget is shared by all the layers, and so is the rate: one long curved layer lowers it for
// the others too. The result can still give more than `maximumSamples` when the base times alone
// exceed it.
double boundedSampleRate(const std::vector<const RenderVisualLayer*>& layers, double rate, std::int64_t maximumSamples) {
    return boundedSampleRateOf(layers, rate, maximumSamples, visualBaseTimes);
}

// A layer that lacks a fade counts as curved, so it uses up the budget even when its gain is
// constant.
double boundedAudioSampleRate(const std::vector<const RenderAudioLayer*>& layers, double rate, std::int64_t maximumSamples) {
    return boundedSampleRateOf(layers, rate, maximumSamples, audioBaseTimes);
}

float audioGain(const RenderAudioLayer& layer, RenderTime local) {
    return layer.muted ? 0 : withFades(layer, layer.gain.value(local), local);
}

// Keeps a pointer to `layer` for its mute flag and fades, so the layer must outlive the lookup.
AudioGainLookup::AudioGainLookup(const RenderAudioLayer& layer) : layer_(&layer), gain_(layer.gain) {}

float AudioGainLookup::gain(RenderTime local) const {
    return layer_->muted ? 0 : withFades(*layer_, gain_.value(local), local);
}

AffineTransform toAffine(const std::array<double, 6>& m) { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }

// Measures where the corner (width, height) lands relative to the origin, leaving out the
// translation. A quarter turn makes one term negative, hence the absolute values: 1920 × 1080 with
// a = 0, b = 1, c = -1, d = 0 gives 1080 × 1920.
RenderSize displayedSize(double width, double height, const AffineTransform& t) {
    const double shownWidth = std::abs(t.a * width + t.c * height);
    const double shownHeight = std::abs(t.b * width + t.d * height);
    return {static_cast<std::int64_t>(std::round(shownWidth)), static_cast<std::int64_t>(std::round(shownHeight))};
}

// Orients the picture, moves its bounding box to the origin, scales it and centres it in the
// layout's frame, or in the whole canvas when there is none. Fitting 1920 × 1080 into 1080 × 1920
// gives ratios of 0.5625 and 1.78; the smaller one is used, the picture becomes 607.5 high and
// offsetY is 656.25.
AffineTransform videoPlacement(double naturalWidth, double naturalHeight, const AffineTransform& preferred,
                               RenderSize canvas, const RenderVisualLayout& layout) {
    // The picture's rectangle as oriented by its preferred transform.
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
    // The first corner sets the bounds outright. Starting from the zeros instead would stretch the
    // box to the origin for a picture that lies away from it.
    bool first = true;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {naturalWidth, 0.0}, {0.0, naturalHeight}, {naturalWidth, naturalHeight}}) {
        const double px = preferred.a * x + preferred.c * y + preferred.tx;
        const double py = preferred.b * x + preferred.d * y + preferred.ty;
        minX = first ? px : std::min(minX, px);
        minY = first ? py : std::min(minY, py);
        maxX = first ? px : std::max(maxX, px);
        maxY = first ? py : std::max(maxY, py);
        first = false;
    }
    const double w = std::abs(maxX - minX);
    const double h = std::abs(maxY - minY);
    const RenderRect target = layout.frame.value_or(
        RenderRect{0, 0, static_cast<double>(canvas.width), static_cast<double>(canvas.height)});
    // A side of 1 or less counts as 1, so an empty picture does not divide by zero.
    const double sx = target.width / (w <= 1 ? 1 : w);
    const double sy = target.height / (h <= 1 ? 1 : h);
    double scaleX = sx;
    double scaleY = sy;
    // In any other mode the two scales stay independent, and the picture is stretched to the
    // target's shape.
    if (layout.contentMode == RenderContentMode::fit) {
        scaleX = scaleY = std::min(sx, sy);
    } else if (layout.contentMode == RenderContentMode::fill) {
        scaleX = scaleY = std::max(sx, sy);
    }
    // With fill one offset can be negative: the picture then reaches past the target equally on
    // both sides.
    const double offsetX = target.x + (target.width - w * scaleX) / 2;
    const double offsetY = target.y + (target.height - h * scaleY) / 2;
    // The box was measured after the preferred transform, so the shift by its minimum must follow
    // that transform and come before the scaling.
    return preferred.then(AffineTransform::translation(-minX, -minY))
        .then(AffineTransform::scale(scaleX, scaleY))
        .then(AffineTransform::translation(offsetX, offsetY));
}

// Rotation and scale turn about `centre`, which is why it is moved to the origin first and back
// last. Scaling after the rotation acts along the canvas axes, not the picture's own. The
// translation is added at the end, so neither of them affects it.
AffineTransform animatedVideoTransform(const AffineTransform& placement, RenderPoint centre,
                                       const RenderTransform& values) {
    return placement.then(AffineTransform::translation(-centre.x, -centre.y))
        .then(AffineTransform::rotation(values.rotationDegrees * std::numbers::pi / 180))
        .then(AffineTransform::scale(values.scaleX, values.scaleY))
        .then(AffineTransform::translation(centre.x + values.translation.x, centre.y + values.translation.y));
}

AffineTransform VideoLayerInstruction::transform(RenderTime time) const {
    double progress = 0;
    const Ramp<AffineTransform>* ramp = rampAtOrBefore(transformRamps, time, progress);
    return ramp == nullptr ? AffineTransform{} : mix(ramp->start, ramp->end, progress);
}

float VideoLayerInstruction::opacity(RenderTime time) const {
    // Checked before the ramps, because the last ramp would otherwise go on holding its end value
    // past the layer's end.
    if (transparentFrom && time >= *transparentFrom) return 0;
    double progress = 0;
    const Ramp<float>* ramp = rampAtOrBefore(opacityRamps, time, progress);
    if (ramp == nullptr) return 1;
    return static_cast<float>(ramp->start + (ramp->end - ramp->start) * progress);
}

float AudioMixInputParameters::volume(RenderTime time) const {
    double progress = 0;
    const Ramp<float>* ramp = rampAtOrBefore(volumeRamps, time, progress);
    // A ramp that has started takes precedence over volumeFrom, which counts only while none has.
    // With neither, the volume is 1.
    if (ramp != nullptr) return static_cast<float>(ramp->start + (ramp->end - ramp->start) * progress);
    if (volumeFrom && time >= volumeFrom->first) return volumeFrom->second;
    return 1;
}

// Ramps are appended to those already in `instruction`, and rampAtOrBefore searches them by start
// time, so layers sharing an instruction must be applied in timeline order.
void applyVisualAnimation(const RenderVisualLayer& layer, double naturalWidth, double naturalHeight,
                          const AffineTransform& preferredTransform, RenderSize canvas, double frameRate,
                          VideoLayerInstruction& instruction) {
    const AffineTransform placement = videoPlacement(naturalWidth, naturalHeight, preferredTransform, canvas, layer.layout);
    const RenderRect target = layer.layout.frame.value_or(
        RenderRect{0, 0, static_cast<double>(canvas.width), static_cast<double>(canvas.height)});
    // The middle of the target is also the middle of the placed picture, since videoPlacement
    // centres it there.
    const RenderPoint centre{target.x + target.width / 2, target.y + target.height / 2};
    const VisualAnimationLookup values(layer);
    const auto transformAt = [&](RenderTime local) { return animatedVideoTransform(placement, centre, values.transform(local)); };
    const auto opacityAt = [&](RenderTime local) { return static_cast<float>(clampedUnit(values.opacity(local))); };
    const std::vector<RenderTime> times = visualSampleTimes(layer, frameRate);
    const RenderTime start = layer.timelineRange.start;
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        // Local times are moved to the timeline here: a layer starting at 3 s with times 0, 0.5
        // and 1 s gives ramps from 3 to 3.5 s and from 3.5 to 4 s. Each ramp ends on the value the
        // next one starts with, so nothing jumps between them.
        const RenderTimeRange range{start + times[i], times[i + 1] - times[i]};
        instruction.transformRamps.push_back({transformAt(times[i]), transformAt(times[i + 1]), range});
        instruction.opacityRamps.push_back({opacityAt(times[i]), opacityAt(times[i + 1]), range});
    }
    instruction.transparentFrom = layer.timelineRange.end();
}

void applyAudioAnimation(const RenderAudioLayer& layer, double rate, const std::function<bool()>& stopped,
                         AudioMixInputParameters& parameters) {
    const std::vector<RenderTime> times = audioSampleTimes(layer, rate);
    const AudioGainLookup volume(layer);
    // A single time, as from a source of zero length, leaves no pair to make a ramp of, so the
    // gain is stored as a constant from the layer's start.
    if (times.size() == 1) {
        parameters.volumeFrom = std::pair{layer.timelineStart, volume.gain(times.front())};
        return;
    }
    parameters.volumeRamps.reserve(parameters.volumeRamps.size() + times.size() - 1);
    // Each ramp's end gain is carried over as the next one's start, so the gain is worked out once
    // per time.
    float from = volume.gain(times.front());
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        // Asks first at i = 4095 and then every 4,096 ramps; an empty `stopped` is not called.
        // When it throws, the ramps written so far stay in `parameters`.
        if (stopped && i % rampsBetweenStops == rampsBetweenStops - 1 && stopped()) throw CancellationError();
        const float to = volume.gain(times[i + 1]);
        parameters.volumeRamps.push_back({from, to, {layer.timelineStart + times[i], times[i + 1] - times[i]}});
        from = to;
    }
}

}  // namespace zentavo::render
