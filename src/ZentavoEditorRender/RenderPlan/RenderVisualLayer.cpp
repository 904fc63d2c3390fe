/*
 * Reads and writes visual layers as JSON, from the layer down to its layout, text, shape and media
 * content. Each decode fills a default-constructed value or builds it directly, under the same
 * keys its encode uses, so a key changed on one side must change on the other. Decoding here
 * checks no ranges or ids; RenderPlanValidator applies its rules to the assembled plan.
 */
#include "ZentavoEditorRender/RenderPlan/RenderVisualLayer.h"

#include "Foundation/Json/Json.h"

namespace zentavo::render {

void RenderVisualLayout::encode(json::Encoder& encoder) const {
    encoder.encode("frame", frame);
    encoder.encode("contentMode", contentMode);
    encoder.encode("cornerRadius", cornerRadius);
}

RenderVisualLayout RenderVisualLayout::decode(const json::Decoder& decoder) {
    RenderVisualLayout layout;
    // The frame is the one optional key of a layout. The other two are read with plain decode, so
    // the defaults in the struct do not stand in for them.
    layout.frame = decoder.decodeIfPresent<RenderRect>("frame");
    layout.contentMode = decoder.decode<RenderContentMode>("contentMode");
    layout.cornerRadius = decoder.decode<double>("cornerRadius");
    return layout;
}

void RenderTextContent::encode(json::Encoder& encoder) const {
    encoder.encode("text", text);
    encoder.encode("fontName", fontName);
    encoder.encode("fontSize", fontSize);
    encoder.encode("foregroundColor", foregroundColor);
    encoder.encode("backgroundColor", backgroundColor);
    encoder.encode("alignment", alignment);
}

RenderTextContent RenderTextContent::decode(const json::Decoder& decoder) {
    RenderTextContent content;
    content.text = decoder.decode<std::string>("text");
    // Kept optional so that a missing name stays distinct from an empty string.
    content.fontName = decoder.decodeIfPresent<std::string>("fontName");
    content.fontSize = decoder.decode<double>("fontSize");
    content.foregroundColor = decoder.decode<RenderColor>("foregroundColor");
    content.backgroundColor = decoder.decode<RenderColor>("backgroundColor");
    content.alignment = decoder.decode<RenderTextAlignment>("alignment");
    return content;
}

void RenderShapeContent::encode(json::Encoder& encoder) const {
    encoder.encode("kind", kind);
    encoder.encode("fillColor", fillColor);
    encoder.encode("strokeColor", strokeColor);
    encoder.encode("strokeWidth", strokeWidth);
}

RenderShapeContent RenderShapeContent::decode(const json::Decoder& decoder) {
    RenderShapeContent content;
    content.kind = decoder.decode<RenderShapeKind>("kind");
    content.fillColor = decoder.decode<RenderColor>("fillColor");
    content.strokeColor = decoder.decode<RenderColor>("strokeColor");
    content.strokeWidth = decoder.decode<double>("strokeWidth");
    return content;
}

namespace visual_content {

void Video::encode(json::Encoder& encoder) const {
    encoder.encode("assetID", assetID);
    // The range nests as start and duration, each holding whole ticks, so trimming points survive
    // a round trip exactly.
    encoder.encode("sourceRange", sourceRange);
}

Video Video::decode(const json::Decoder& decoder) {
    Video video;
    video.assetID = decoder.decode<std::string>("assetID");
    video.sourceRange = decoder.decode<RenderTimeRange>("sourceRange");
    return video;
}

void Image::encode(json::Encoder& encoder) const { encoder.encode("assetID", assetID); }

Image Image::decode(const json::Decoder& decoder) { return {decoder.decode<std::string>("assetID")}; }

// Text and shape wrap a single unnamed value, stored under the key "_0", while video and image
// write their fields directly. Existing plans depend on this difference.
void Text::encode(json::Encoder& encoder) const { encoder.encode("_0", content); }

Text Text::decode(const json::Decoder& decoder) { return {decoder.decode<RenderTextContent>("_0")}; }

void Shape::encode(json::Encoder& encoder) const { encoder.encode("_0", content); }

Shape Shape::decode(const json::Decoder& decoder) { return {decoder.decode<RenderShapeContent>("_0")}; }

}  // namespace visual_content

void RenderVisualLayer::encode(json::Encoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("zIndex", zIndex);
    encoder.encode("timelineRange", timelineRange);
    // The content is a variant: which alternative it holds decides the case name in the JSON, and
    // that alternative's own encode writes the fields.
    encoder.encode("content", content);
    encoder.encode("layout", layout);
    encoder.encode("transform", transform);
    encoder.encode("opacity", opacity);
}

// Values are taken as read: an empty id, a negative start or an opacity above 1 passes through
// here unchanged.
RenderVisualLayer RenderVisualLayer::decode(const json::Decoder& decoder) {
    RenderVisualLayer layer;
    layer.id = decoder.decode<std::string>("id");
    layer.zIndex = decoder.decode<std::int64_t>("zIndex");
    layer.timelineRange = decoder.decode<RenderTimeRange>("timelineRange");
    // Decoding replaces the default alternative, an empty video, with the case found in the JSON.
    layer.content = decoder.decode<RenderVisualContent>("content");
    layer.layout = decoder.decode<RenderVisualLayout>("layout");
    // Both this and the opacity keep their keyframes in array order, since their decode does not
    // sort.
    layer.transform = decoder.decode<RenderTransformAnimation>("transform");
    layer.opacity = decoder.decode<RenderScalarAnimation>("opacity");
    return layer;
}

}  // namespace zentavo::render
