/*
 * Carries audio layers and their fades to and from JSON, a layer handing each fade on as a nested
 * value. The keys in encode and decode must stay paired by hand. The layer's timeline range is not
 * stored, since it follows from the start and the source range.
 */
#include "ZentavoEditorRender/RenderPlan/RenderAudioLayer.h"

#include "Foundation/Json/Json.h"

namespace zentavo::render {

void RenderAudioFade::encode(json::Encoder& encoder) const {
    encoder.encode("duration", duration);
    encoder.encode("curve", curve);
}

RenderAudioFade RenderAudioFade::decode(const json::Decoder& decoder) {
    const auto duration = decoder.decode<RenderTime>("duration");
    // The braces fill the fields in their declared order, duration then curve, so reordering the
    // struct's fields would break this line.
    return {duration, decoder.decode<RenderInterpolation>("curve")};
}

void RenderAudioLayer::encode(json::Encoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("assetID", assetID);
    encoder.encode("sourceRange", sourceRange);
    encoder.encode("timelineStart", timelineStart);
    encoder.encode("gain", gain);
    encoder.encode("fadeIn", fadeIn);
    encoder.encode("fadeOut", fadeOut);
    encoder.encode("muted", muted);
}

RenderAudioLayer RenderAudioLayer::decode(const json::Decoder& decoder) {
    RenderAudioLayer layer;
    layer.id = decoder.decode<std::string>("id");
    layer.assetID = decoder.decode<std::string>("assetID");
    layer.sourceRange = decoder.decode<RenderTimeRange>("sourceRange");
    layer.timelineStart = decoder.decode<RenderTime>("timelineStart");
    layer.gain = decoder.decode<RenderScalarAnimation>("gain");
    // Each fade is optional by itself: a layer may have one at either end, both or none.
    layer.fadeIn = decoder.decodeIfPresent<RenderAudioFade>("fadeIn");
    layer.fadeOut = decoder.decodeIfPresent<RenderAudioFade>("fadeOut");
    layer.muted = decoder.decode<bool>("muted");
    return layer;
}

}  // namespace zentavo::render
