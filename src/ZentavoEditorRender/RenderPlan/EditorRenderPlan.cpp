/*
 * Derives a plan's length and the assets it needs from its layers, and carries the plan to and
 * from JSON. Both derivations walk the layer lists afresh at each call, so they follow any edit to
 * the public vectors and there is no stored result to refresh.
 */
#include "ZentavoEditorRender/RenderPlan/EditorRenderPlan.h"

#include "Foundation/Json/Json.h"

#include <algorithm>

namespace zentavo::render {

// Starts from zero, so the result is never negative. A visual layer starting at 2 s for 3 s ends
// at 5 s; an audio layer starting at 4 s with a 2 s source range ends at 6 s, and the plan lasts 6
// s.
RenderTime EditorRenderPlan::duration() const {
    RenderTime visualEnd = RenderTime::zero();
    for (const RenderVisualLayer& layer : visualLayers) {
        visualEnd = std::max(visualEnd, layer.timelineRange.start + layer.timelineRange.duration);
    }
    RenderTime audioEnd = RenderTime::zero();
    for (const RenderAudioLayer& layer : audioLayers) {
        // The source range's own start is left out: it is a position in the asset, not on the
        // timeline.
        audioEnd = std::max(audioEnd, layer.timelineStart + layer.sourceRange.duration);
    }
    return std::max(visualEnd, audioEnd);
}

std::set<std::string> EditorRenderPlan::referencedAssetIDs() const {
    // A set, so an asset shared by several layers is listed once.
    std::set<std::string> ids;
    for (const RenderAudioLayer& layer : audioLayers) ids.insert(layer.assetID);
    for (const RenderVisualLayer& layer : visualLayers) {
        if (const auto* video = std::get_if<visual_content::Video>(&layer.content)) {
            ids.insert(video->assetID);
        } else if (const auto* image = std::get_if<visual_content::Image>(&layer.content)) {
            ids.insert(image->assetID);
        }
    }
    return ids;
}

void EditorRenderPlan::encode(json::Encoder& encoder) const {
    encoder.encode("canvasSize", canvasSize);
    encoder.encode("frameRate", frameRate);
    encoder.encode("backgroundColor", backgroundColor);
    encoder.encode("visualLayers", visualLayers);
    encoder.encode("audioLayers", audioLayers);
}

EditorRenderPlan EditorRenderPlan::decode(const json::Decoder& decoder) {
    EditorRenderPlan plan;
    plan.canvasSize = decoder.decode<RenderSize>("canvasSize");
    plan.frameRate = decoder.decode<double>("frameRate");
    plan.backgroundColor = decoder.decode<RenderColor>("backgroundColor");
    plan.visualLayers = decoder.decode<std::vector<RenderVisualLayer>>("visualLayers");
    plan.audioLayers = decoder.decode<std::vector<RenderAudioLayer>>("audioLayers");
    return plan;
}

}  // namespace zentavo::render
