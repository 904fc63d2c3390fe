/*
 * Checks, blends, stores and evaluates the look and sound of a visual layer. Plain fields hold the
 * static values, and an optional keyframe track can stand in for some of them; evaluated() makes
 * that choice field by field for one time. Reading checks no ranges, so a caller has to ask
 * isValid() after decoding, and separately whether the animation fits the item's duration. The
 * isValidKeyframeValue and interpolate overloads serve static values and compound values such as
 * transforms and crops alike.
 */
#include "ZentavoEditor/Document/VisualLayerProperties.h"

#include "Foundation/Json/Json.h"

#include <cmath>

namespace zentavo::editor {
namespace {

bool isFraction(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }
// The finite test is needed for positive infinity, which would pass value >= 0; NaN fails the
// comparison anyway.
bool isFiniteAndNonNegative(double value) { return std::isfinite(value) && value >= 0; }

// The default is tested along with the keyframes because evaluation returns it before the first
// keyframe, so a bad default would reach the result even when each keyframe is good.
template <typename Test>
bool allTrackValues(const KeyframeTrack<double>& track, Test test) {
    if (!test(track.defaultValue())) return false;
    for (const auto& keyframe : track.keyframes()) {
        if (!test(keyframe.value())) return false;
    }
    return true;
}

// A missing track fits any duration, since it has no keyframes that could lie too late.
template <typename Value>
bool trackFits(const std::optional<KeyframeTrack<Value>>& track, TimelineTime within) {
    return !track || track->fits(within);
}

// The track wins outright when present: the fallback is neither mixed in nor used for times before
// the first keyframe.
template <typename Value>
Value valueAt(const std::optional<KeyframeTrack<Value>>& track, const Value& fallback, TimelineTime at) {
    return track ? track->value(at) : fallback;
}

}  // namespace

void LayerTransform::encode(json::Encoder& encoder) const {
    encoder.encode("position", position);
    encoder.encode("scale", scale);
    encoder.encode("rotationDegrees", rotationDegrees);
}

// The values fill the struct by position, so this order has to follow the declaration order of the
// fields. Swapping position and scale would still compile, as both are Point2D.
LayerTransform LayerTransform::decode(const json::Decoder& decoder) {
    return {decoder.decode<Point2D>("position"), decoder.decode<Point2D>("scale"), decoder.decode<double>("rotationDegrees")};
}

// A scale of (-1, 1) passes, while (0, 1) fails because a zero factor would flatten the layer to
// nothing on that axis.
bool isValidKeyframeValue(const LayerTransform& value) {
    return value.position.isFinite() && value.scale.isFinite() && value.scale.x != 0 && value.scale.y != 0 &&
           std::isfinite(value.rotationDegrees);
}

// The angles are handed on as they are, with no search for the shorter way round: 350 and 10
// degrees are not treated as 20 degrees apart.
LayerTransform interpolate(const LayerTransform& from, const LayerTransform& to, double progress) {
    return {interpolate(from.position, to.position, progress), interpolate(from.scale, to.scale, progress),
            interpolate(from.rotationDegrees, to.rotationDegrees, progress)};
}

void CropInsets::encode(json::Encoder& encoder) const {
    encoder.encode("top", top);
    encoder.encode("leading", leading);
    encoder.encode("bottom", bottom);
    encoder.encode("trailing", trailing);
}

// All four values are doubles filled by position, so top, leading, bottom, trailing must stay in
// the order of the struct; the compiler would not notice a swap.
CropInsets CropInsets::decode(const json::Decoder& decoder) {
    return {decoder.decode<double>("top"), decoder.decode<double>("leading"), decoder.decode<double>("bottom"),
            decoder.decode<double>("trailing")};
}

// The sums are strictly below 1: top 0.5 with bottom 0.4 passes, 0.5 with 0.5 fails. An inset of
// exactly 1 is a fraction but fails here too, since even 1 + 0 is not below 1.
bool isValidKeyframeValue(const CropInsets& value) {
    return isFraction(value.top) && isFraction(value.leading) && isFraction(value.bottom) && isFraction(value.trailing) &&
           value.top + value.bottom < 1 && value.leading + value.trailing < 1;
}

CropInsets interpolate(const CropInsets& from, const CropInsets& to, double progress) {
    return {interpolate(from.top, to.top, progress), interpolate(from.leading, to.leading, progress),
            interpolate(from.bottom, to.bottom, progress), interpolate(from.trailing, to.trailing, progress)};
}

bool LayerBorder::isValid() const { return isFiniteAndNonNegative(width) && color.isValid(); }

void LayerBorder::encode(json::Encoder& encoder) const {
    encoder.encode("width", width);
    encoder.encode("color", color);
}

LayerBorder LayerBorder::decode(const json::Decoder& decoder) {
    return {decoder.decode<double>("width"), decoder.decode<RGBAColor>("color")};
}

bool LayerShadow::isValid() const { return offset.isFinite() && isFiniteAndNonNegative(blurRadius) && color.isValid(); }

void LayerShadow::encode(json::Encoder& encoder) const {
    encoder.encode("offset", offset);
    encoder.encode("blurRadius", blurRadius);
    encoder.encode("color", color);
}

LayerShadow LayerShadow::decode(const json::Decoder& decoder) {
    return {decoder.decode<Point2D>("offset"), decoder.decode<double>("blurRadius"), decoder.decode<RGBAColor>("color")};
}

bool LayerAnimation::isValid() const {
    // Transform and crop tracks can only hold valid values of their own kind.
    const auto atLeastZero = [](double value) { return value >= 0; };
    // Missing tracks pass. Only the tracks are looked at; the static fields of the same names are
    // checked by VisualLayerProperties::isValid().
    return (!opacity || allTrackValues(*opacity, [](double value) { return value >= 0 && value <= 1; })) &&
           (!blurRadius || allTrackValues(*blurRadius, atLeastZero)) && (!volume || allTrackValues(*volume, atLeastZero));
}

// Kept apart from isValid() because the answer depends on a duration that the animation does not
// know.
bool LayerAnimation::fits(TimelineTime within) const {
    return trackFits(transform, within) && trackFits(opacity, within) && trackFits(crop, within) &&
           trackFits(blurRadius, within) && trackFits(volume, within);
}

void LayerAnimation::encode(json::Encoder& encoder) const {
    encoder.beginObject();  // no tracks: {}
    encoder.encode("transform", transform);
    encoder.encode("opacity", opacity);
    encoder.encode("crop", crop);
    encoder.encode("blurRadius", blurRadius);
    encoder.encode("volume", volume);
}

LayerAnimation LayerAnimation::decode(const json::Decoder& decoder) {
    LayerAnimation animation;
    animation.transform = decoder.decodeIfPresent<KeyframeTrack<LayerTransform>>("transform");
    animation.opacity = decoder.decodeIfPresent<KeyframeTrack<double>>("opacity");
    animation.crop = decoder.decodeIfPresent<KeyframeTrack<CropInsets>>("crop");
    animation.blurRadius = decoder.decodeIfPresent<KeyframeTrack<double>>("blurRadius");
    animation.volume = decoder.decodeIfPresent<KeyframeTrack<double>>("volume");
    return animation;
}

// Transform and crop use the same rules as keyframe values, so a static value and an animated one
// obey the same limits. A static field is checked even when a track replaces it.
bool VisualLayerProperties::isValid() const {
    return isValidKeyframeValue(transform) && isFraction(opacity) && isValidKeyframeValue(crop) &&
           isFiniteAndNonNegative(cornerRadius) && border.isValid() && shadow.isValid() &&
           isFiniteAndNonNegative(blurRadius) && isFiniteAndNonNegative(volume) && animation.isValid();
}

// Corner radius, border and shadow have no track and are copied through. With a static opacity of
// 0.8 and a track whose default is 0.2, a time before the first keyframe gives 0.2. The list fills
// the result by position and must follow its field order.
EvaluatedVisualLayerProperties VisualLayerProperties::evaluated(TimelineTime at) const {
    return {valueAt(animation.transform, transform, at),
            valueAt(animation.opacity, opacity, at),
            valueAt(animation.crop, crop, at),
            cornerRadius,
            border,
            shadow,
            valueAt(animation.blurRadius, blurRadius, at),
            valueAt(animation.volume, volume, at)};
}

void VisualLayerProperties::encode(json::Encoder& encoder) const {
    encoder.encode("transform", transform);
    encoder.encode("opacity", opacity);
    encoder.encode("crop", crop);
    encoder.encode("cornerRadius", cornerRadius);
    encoder.encode("border", border);
    encoder.encode("shadow", shadow);
    encoder.encode("blurRadius", blurRadius);
    encoder.encode("volume", volume);
    encoder.encode("animation", animation);
}

VisualLayerProperties VisualLayerProperties::decode(const json::Decoder& decoder) {
    VisualLayerProperties layer;
    layer.transform = decoder.decode<LayerTransform>("transform");
    layer.opacity = decoder.decode<double>("opacity");
    layer.crop = decoder.decode<CropInsets>("crop");
    layer.cornerRadius = decoder.decode<double>("cornerRadius");
    layer.border = decoder.decode<LayerBorder>("border");
    layer.shadow = decoder.decode<LayerShadow>("shadow");
    layer.blurRadius = decoder.decode<double>("blurRadius");
    layer.volume = decoder.decode<double>("volume");
    // Read with decode, not decodeIfPresent: the key itself must be there, and a layer without
    // tracks stores an empty object under it.
    layer.animation = decoder.decode<LayerAnimation>("animation");
    return layer;
}

}  // namespace zentavo::editor
