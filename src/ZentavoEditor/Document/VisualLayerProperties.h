#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/EditorGeometry.h"
#include "ZentavoEditor/Document/Keyframes.h"
#include "ZentavoEditor/Document/TimelineTime.h"

#include <optional>

namespace zentavo::editor {

// The values of a visual layer accept any numbers when built or decoded; the timeline item
// that holds a layer asks isValid() and whether its animation fits the item's duration.

// Position in fractions of the canvas ((0.5, 0.5) is neutral), scale factors per axis and a
// rotation in degrees, not reduced to one turn.
// A default-built transform is the neutral one.
struct LayerTransform {
    Point2D position{0.5, 0.5};
    Point2D scale{1, 1};
    double rotationDegrees = 0;

    friend bool operator==(const LayerTransform&, const LayerTransform&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static LayerTransform decode(const json::Decoder& decoder);
};

// Position finite, scale finite and non-zero on both axes (negative factors mirror), rotation finite.
[[nodiscard]] bool isValidKeyframeValue(const LayerTransform& value);
[[nodiscard]] LayerTransform interpolate(const LayerTransform& from, const LayerTransform& to, double progress);

// The fraction of the layer cut away at each edge.
struct CropInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    static const CropInsets zero;

    friend bool operator==(const CropInsets&, const CropInsets&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static CropInsets decode(const json::Decoder& decoder);
};

inline constexpr CropInsets CropInsets::zero{0, 0, 0, 0};

// Each inset a fraction in 0…1, and the two insets of one axis together below 1, so part of
// the layer always stays.
[[nodiscard]] bool isValidKeyframeValue(const CropInsets& value);
[[nodiscard]] CropInsets interpolate(const CropInsets& from, const CropInsets& to, double progress);

struct LayerBorder {
    double width = 0;  // 0 draws no border
    RGBAColor color;

    [[nodiscard]] bool isValid() const;
    friend bool operator==(const LayerBorder&, const LayerBorder&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static LayerBorder decode(const json::Decoder& decoder);
};

struct LayerShadow {
    Point2D offset;
    double blurRadius = 0;
    RGBAColor color;  // alpha 0 draws no shadow

    [[nodiscard]] bool isValid() const;
    friend bool operator==(const LayerShadow&, const LayerShadow&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static LayerShadow decode(const json::Decoder& decoder);
};

// Optional keyframe tracks; a present track replaces its static field at every time.
struct LayerAnimation {
    std::optional<KeyframeTrack<LayerTransform>> transform;
    std::optional<KeyframeTrack<double>> opacity;
    std::optional<KeyframeTrack<CropInsets>> crop;
    std::optional<KeyframeTrack<double>> blurRadius;
    std::optional<KeyframeTrack<double>> volume;

    // Opacity values within 0…1, blur and volume values not negative (defaults included).
    [[nodiscard]] bool isValid() const;
    // Every present track's keyframes lie at or before the duration.
    [[nodiscard]] bool fits(TimelineTime within) const;

    friend bool operator==(const LayerAnimation&, const LayerAnimation&) = default;
    // Absent tracks are left out; an absent or null key reads as no track.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static LayerAnimation decode(const json::Decoder& decoder);
};

// The layer resolved at one time.
struct EvaluatedVisualLayerProperties {
    LayerTransform transform;
    double opacity = 1;
    CropInsets crop;
    double cornerRadius = 0;
    LayerBorder border;
    LayerShadow shadow;
    double blurRadius = 0;
    double volume = 1;

    friend bool operator==(const EvaluatedVisualLayerProperties&, const EvaluatedVisualLayerProperties&) = default;
};

struct VisualLayerProperties {
    LayerTransform transform;
    double opacity = 1;  // 0 invisible … 1 opaque
    CropInsets crop;
    double cornerRadius = 0;
    LayerBorder border;
    LayerShadow shadow;
    double blurRadius = 0;
    double volume = 1;  // gain of the layer's own sound, no upper bound
    LayerAnimation animation;

    [[nodiscard]] bool isValid() const;
    // Animated fields from their tracks (the track's default before its first keyframe),
    // the rest as stored. Nothing is clamped.
    [[nodiscard]] EvaluatedVisualLayerProperties evaluated(TimelineTime at) const;

    friend bool operator==(const VisualLayerProperties&, const VisualLayerProperties&) = default;
    // All nine keys are required; nothing is validated while reading beyond the tracks' own rules.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static VisualLayerProperties decode(const json::Decoder& decoder);
};

}  // namespace zentavo::editor
