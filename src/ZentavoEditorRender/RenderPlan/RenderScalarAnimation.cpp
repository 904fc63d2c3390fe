/*
 * Turns a list of timed keyframes and a default into one number at a given instant, and maps these
 * types to and from JSON. Evaluation returns the default before the first stored keyframe;
 * otherwise it finds the first keyframe later than the instant, by scan or by binary search, and
 * one shared helper interpolates from the keyframe before it. A transform is evaluated by asking
 * its five animations for the same instant. The encode and decode pairs must agree on their key
 * strings.
 */
#include "ZentavoEditorRender/RenderPlan/RenderScalarAnimation.h"

#include "Foundation/Json/Json.h"

#include <algorithm>

namespace zentavo::render {

namespace {

// Maps linear progress in [0, 1] to curve progress. Every curve starts at 0, and all but hold
// reach 1 at the next keyframe. At p = 0.25, easeIn gives 0.0625, easeOut 0.4375 and easeInOut
// 0.15625.
double eased(RenderInterpolation curve, double p) {
    switch (curve) {
        case RenderInterpolation::linear: return p;
        case RenderInterpolation::easeIn: return p * p;
        case RenderInterpolation::easeOut: return 1 - (1 - p) * (1 - p);
        case RenderInterpolation::easeInOut: return (p * p) * (3 - 2 * p);
        // Zero progress keeps the earlier keyframe's value for the whole segment; the jump comes
        // when the next keyframe becomes the earlier one.
        case RenderInterpolation::hold: return 0;
    }
    return p;
}

// The value between the keyframe before `nextIndex` and the one at it, `nextIndex` being the
// first keyframe later than `time` as stored (past the end: none is).
double valueBefore(const RenderScalarAnimation& animation, RenderTime time, std::size_t nextIndex) {
    const std::vector<RenderScalarKeyframe>& keyframes = animation.keyframes;
    // From the last stored keyframe on, its value stays and its interpolation has no effect.
    if (nextIndex == keyframes.size()) return keyframes.back().value;
    const RenderScalarKeyframe& next = keyframes[nextIndex];
    // Callers return the default for times before the first keyframe, so nextIndex is at least 1
    // here. This keyframe is not later than `time` while the next one is, so the span below is at
    // least one tick and the division never sees zero.
    const RenderScalarKeyframe& prev = keyframes[nextIndex - 1];
    // Saturating differences keep a hostile span finite; the clamp keeps progress in range.
    const double span = static_cast<double>((next.time - prev.time).ticks());
    const double progress = std::clamp(static_cast<double>((time - prev.time).ticks()) / span, 0.0, 1.0);
    // The earlier keyframe's curve governs the segment. With 10 at tick 100 (easeIn) and 30 at
    // tick 300, tick 150 has progress 0.25, eased to 0.0625, giving 10 + 20 * 0.0625 = 11.25.
    return prev.value + (next.value - prev.value) * eased(prev.interpolation, progress);
}

}  // namespace

void RenderScalarKeyframe::encode(json::Encoder& encoder) const {
    encoder.encode("time", time);
    encoder.encode("value", value);
    encoder.encode("interpolation", interpolation);
}

RenderScalarKeyframe RenderScalarKeyframe::decode(const json::Decoder& decoder) {
    RenderScalarKeyframe keyframe;
    keyframe.time = decoder.decode<RenderTime>("time");
    keyframe.value = decoder.decode<double>("value");
    keyframe.interpolation = decoder.decode<RenderInterpolation>("interpolation");
    return keyframe;
}

RenderScalarAnimation::RenderScalarAnimation(double defaultValue_, std::vector<RenderScalarKeyframe> keyframes_)
    : defaultValue(defaultValue_), keyframes(std::move(keyframes_)) {
    // Stability matters for equal times: the scan passes all of them, so the last one listed
    // supplies the value from that instant on, while the segment before it runs toward the first
    // one listed.
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const RenderScalarKeyframe& a, const RenderScalarKeyframe& b) { return a.time < b.time; });
}

double RenderScalarAnimation::value(RenderTime time) const {
    // The emptiness test must come first, since front() needs an element.
    if (keyframes.empty() || time < keyframes.front().time) return defaultValue;
    // The first keyframe later than `time`; the one before it is where the curve starts.
    std::size_t nextIndex = 0;
    while (nextIndex < keyframes.size() && !(time < keyframes[nextIndex].time)) ++nextIndex;
    return valueBefore(*this, time, nextIndex);
}

RenderScalarAnimationLookup::RenderScalarAnimationLookup(const RenderScalarAnimation& animation) : animation_(&animation) {
    latestUpTo_.reserve(animation.keyframes.size());
    for (const RenderScalarKeyframe& keyframe : animation.keyframes) {
        // A running maximum is never decreasing, which binary search requires. Stored times 0, 50,
        // 30, 80 become 0, 50, 50, 80; for time 40 both the search and the scan stop at index 1,
        // and for time 60 both stop at index 3.
        latestUpTo_.push_back(latestUpTo_.empty() ? keyframe.time : std::max(latestUpTo_.back(), keyframe.time));
    }
}

double RenderScalarAnimationLookup::value(RenderTime time) const {
    const std::vector<RenderScalarKeyframe>& keyframes = animation_->keyframes;
    if (keyframes.empty() || time < keyframes.front().time) return animation_->defaultValue;
    // A keyframe later than `time` comes first where the latest time up to it is later.
    const auto next = std::upper_bound(latestUpTo_.begin(), latestUpTo_.end(), time);
    // The table has one entry per keyframe, so an index into it is an index into the list, and its
    // end means no later keyframe. Changing the keyframes after construction would break this
    // match.
    return valueBefore(*animation_, time, static_cast<std::size_t>(next - latestUpTo_.begin()));
}

void RenderScalarAnimation::encode(json::Encoder& encoder) const {
    encoder.encode("defaultValue", defaultValue);
    encoder.encode("keyframes", keyframes);
}

RenderScalarAnimation RenderScalarAnimation::decode(const json::Decoder& decoder) {
    RenderScalarAnimation animation;
    animation.defaultValue = decoder.decode<double>("defaultValue");
    // Assigning the field bypasses the sorting constructor, so the array order survives a decode
    // and encode round trip.
    animation.keyframes = decoder.decode<std::vector<RenderScalarKeyframe>>("keyframes");
    return animation;
}

void RenderTransform::encode(json::Encoder& encoder) const {
    encoder.encode("translation", translation);
    encoder.encode("scaleX", scaleX);
    encoder.encode("scaleY", scaleY);
    encoder.encode("rotationDegrees", rotationDegrees);
}

RenderTransform RenderTransform::decode(const json::Decoder& decoder) {
    RenderTransform transform;
    transform.translation = decoder.decode<RenderPoint>("translation");
    transform.scaleX = decoder.decode<double>("scaleX");
    transform.scaleY = decoder.decode<double>("scaleY");
    transform.rotationDegrees = decoder.decode<double>("rotationDegrees");
    return transform;
}

RenderTransform RenderTransformAnimation::value(RenderTime time) const {
    return {{translationX.value(time), translationY.value(time)},
            scaleX.value(time),
            scaleY.value(time),
            rotationDegrees.value(time)};
}

void RenderTransformAnimation::encode(json::Encoder& encoder) const {
    // Translation is two separate animations here, whereas an evaluated RenderTransform writes one
    // point under "translation"; the two JSON shapes are not interchangeable.
    encoder.encode("translationX", translationX);
    encoder.encode("translationY", translationY);
    encoder.encode("scaleX", scaleX);
    encoder.encode("scaleY", scaleY);
    encoder.encode("rotationDegrees", rotationDegrees);
}

RenderTransformAnimation RenderTransformAnimation::decode(const json::Decoder& decoder) {
    RenderTransformAnimation animation;
    animation.translationX = decoder.decode<RenderScalarAnimation>("translationX");
    animation.translationY = decoder.decode<RenderScalarAnimation>("translationY");
    animation.scaleX = decoder.decode<RenderScalarAnimation>("scaleX");
    animation.scaleY = decoder.decode<RenderScalarAnimation>("scaleY");
    animation.rotationDegrees = decoder.decode<RenderScalarAnimation>("rotationDegrees");
    return animation;
}

}  // namespace zentavo::render
