#include "ZentavoEditorRender/RenderPlan/RenderFrameResolver.h"

#include "Foundation/Text/TextOperations.h"

#include <algorithm>

namespace zentavo::render {

std::vector<ResolvedVisualLayer> RenderFrameResolver::layers(const EditorRenderPlan& plan, RenderTime time) {
    std::vector<ResolvedVisualLayer> resolved;
    for (const RenderVisualLayer& layer : plan.visualLayers) {
        if (!layer.timelineRange.contains(time)) continue;
        const RenderTime local = time - layer.timelineRange.start;
        double opacity = layer.opacity.value(local);
        if (opacity <= 0) {
            opacity = 0;
        } else if (opacity > 1) {
            opacity = 1;
        }
        resolved.push_back({layer.id, layer.zIndex, layer.content, layer.layout, layer.transform.value(local), opacity});
    }
    std::stable_sort(resolved.begin(), resolved.end(), [](const ResolvedVisualLayer& a, const ResolvedVisualLayer& b) {
        if (a.zIndex != b.zIndex) return a.zIndex < b.zIndex;
        return canonicalCompare(a.id, b.id) < 0;
    });
    return resolved;
}

}  // namespace zentavo::render
