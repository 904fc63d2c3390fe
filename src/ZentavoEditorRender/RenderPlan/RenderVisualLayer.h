/*
 * Describes one visual layer of a render plan as plain values: when it shows, what it draws, where
 * it sits and how it is animated. The content is a variant of four small structs, each with a case
 * name and its own JSON pair, so code picks the alternative by type, as the validator does with
 * get_if. Equality is memberwise throughout. The structs enforce nothing themselves; the rules for
 * ids, ranges, assets and keyframes are applied by RenderPlanValidator.
 */
#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"
#include "ZentavoEditorRender/RenderPlan/RenderScalarAnimation.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zentavo::render {

// How content is placed in its layer's frame.
enum class RenderContentMode { fit, fill, stretch };
// The argument's value is ignored; its type alone selects the overload. A new enumerator needs a
// row here as well.
constexpr auto enumTable(RenderContentMode) {
    return makeEnumTable<RenderContentMode>("RenderContentMode", {
        {RenderContentMode::fit, "fit"},
        {RenderContentMode::fill, "fill"},
        {RenderContentMode::stretch, "stretch"},
    });
}

struct RenderVisualLayout {
    std::optional<RenderRect> frame;  // absent: the whole canvas
    RenderContentMode contentMode = RenderContentMode::fit;
    double cornerRadius = 0;

    // Doubles are compared exactly, so a NaN corner radius makes a layout unequal even to itself.
    friend bool operator==(const RenderVisualLayout&, const RenderVisualLayout&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderVisualLayout decode(const json::Decoder& decoder);
};

enum class RenderTextAlignment { leading, center, trailing };
constexpr auto enumTable(RenderTextAlignment) {
    return makeEnumTable<RenderTextAlignment>("RenderTextAlignment", {
        {RenderTextAlignment::leading, "leading"},
        {RenderTextAlignment::center, "center"},
        {RenderTextAlignment::trailing, "trailing"},
    });
}

struct RenderTextContent {
    std::string text;
    std::optional<std::string> fontName;  // absent: the system font of fontSize
    double fontSize = 0;
    RenderColor foregroundColor;  // glyphs
    RenderColor backgroundColor;  // the box behind the text
    RenderTextAlignment alignment = RenderTextAlignment::leading;

    friend bool operator==(const RenderTextContent&, const RenderTextContent&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderTextContent decode(const json::Decoder& decoder);
};

enum class RenderShapeKind { rectangle, ellipse };
constexpr auto enumTable(RenderShapeKind) {
    return makeEnumTable<RenderShapeKind>("RenderShapeKind", {
        {RenderShapeKind::rectangle, "rectangle"},
        {RenderShapeKind::ellipse, "ellipse"},
    });
}

struct RenderShapeContent {
    RenderShapeKind kind = RenderShapeKind::rectangle;
    RenderColor fillColor;
    RenderColor strokeColor;
    double strokeWidth = 0;

    friend bool operator==(const RenderShapeContent&, const RenderShapeContent&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderShapeContent decode(const json::Decoder& decoder);
};

// What a visual layer draws. JSON: {"video": {"assetID", "sourceRange"}}, {"image":
// {"assetID"}}, {"text": {"_0": …}}, {"shape": {"_0": …}}.
namespace visual_content {

struct Video {
    // This is the key that wraps the content in JSON, so changing it changes the format of stored
    // plans.
    static constexpr std::string_view caseName = "video";
    // An empty id is refused by the validator as missingAssetID, before the source range is looked
    // at.
    std::string assetID;
    // Validated separately from the layer's timeline range: it must start at or after 0 and last
    // at least one tick, but the two durations are not compared.
    RenderTimeRange sourceRange;  // in the asset's own time

    friend bool operator==(const Video&, const Video&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Video decode(const json::Decoder& decoder);
};

struct Image {
    static constexpr std::string_view caseName = "image";
    std::string assetID;

    friend bool operator==(const Image&, const Image&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Image decode(const json::Decoder& decoder);
};

struct Text {
    static constexpr std::string_view caseName = "text";
    RenderTextContent content;

    friend bool operator==(const Text&, const Text&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Text decode(const json::Decoder& decoder);
};

struct Shape {
    static constexpr std::string_view caseName = "shape";
    RenderShapeContent content;

    friend bool operator==(const Shape&, const Shape&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Shape decode(const json::Decoder& decoder);
};

}  // namespace visual_content

using RenderVisualContent =
    std::variant<visual_content::Video, visual_content::Image, visual_content::Text, visual_content::Shape>;

// A default-constructed layer does not validate: its timeline range has zero length, and its
// content is the variant's first alternative, a video without an asset id.
struct RenderVisualLayer {
    // Uniqueness is judged after NFC normalization, so an accented letter stored as one code point
    // or as letter plus combining mark counts as the same id.
    std::string id;  // unique across the plan's visual and audio layers
    std::int64_t zIndex = 0;  // larger lies above
    // The duration also bounds keyframe times, both ends included: with 600,000 ticks, a keyframe
    // at 600,000 is accepted and one at 600,001 is refused, although the range itself no longer
    // contains tick 600,000.
    RenderTimeRange timelineRange;
    RenderVisualContent content;
    RenderVisualLayout layout;
    // Default-constructed animations evaluate to 0, scale included, unlike RenderTransform, whose
    // scale starts at 1. Code that builds a layer sets the default values explicitly to get an
    // unscaled one.
    RenderTransformAnimation transform;  // keyframe times local to the layer
    // The validator requires finite values but sets no bounds on them, so any user of this number
    // has to clamp it. Without a default or keyframes it evaluates to 0.
    RenderScalarAnimation opacity;  // clamped to [0, 1] where it is used

    friend bool operator==(const RenderVisualLayer&, const RenderVisualLayer&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderVisualLayer decode(const json::Decoder& decoder);
};

}  // namespace zentavo::render
