#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditorRender/RenderPlan/RenderAudioLayer.h"
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"
#include "ZentavoEditorRender/RenderPlan/RenderVisualLayer.h"

#include <set>
#include <string>
#include <vector>

namespace zentavo::render {

// One rendering, self-contained: asset references are plain identifiers an asset session
// resolves. Nothing is checked when a plan is built or read; the composition builder runs
// RenderPlanValidator first.
struct EditorRenderPlan {
    RenderSize canvasSize;
    double frameRate = 0;
    RenderColor backgroundColor;
    std::vector<RenderVisualLayer> visualLayers;  // checked in this order; keeps exact ties
    std::vector<RenderAudioLayer> audioLayers;

    // The latest layer end, visual or audio (muted layers count); zero without layers.
    [[nodiscard]] RenderTime duration() const;
    // Audio layers' assets and those of video and image layers.
    [[nodiscard]] std::set<std::string> referencedAssetIDs() const;

    friend bool operator==(const EditorRenderPlan&, const EditorRenderPlan&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static EditorRenderPlan decode(const json::Decoder& decoder);
};

}  // namespace zentavo::render
