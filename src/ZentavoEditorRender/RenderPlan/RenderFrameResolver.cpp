/*
 * Evaluates a plan at one instant: it picks the layers present, works out their animated values in
 * layer time, and sorts them for drawing from back to front.
 */
#include "ZentavoEditorRender/RenderPlan/RenderFrameResolver.h"

#include "Foundation/Text/TextOperations.h"

#include <algorithm>

namespace zentavo::render {

std::vector<ResolvedVisualLayer> RenderFrameResolver::layers(const EditorRenderPlan& plan, RenderTime time) {
    struct Entry {
        ResolvedVisualLayer layer;
        // Normalized once per layer: UTF-8 bytes of the composed form order like its scalars,
        // so the sort compares bytes instead of normalizing at every comparison.
        std::string sortKey;
    };
    std::vector<Entry> entries;
    for (const RenderVisualLayer& layer : plan.visualLayers) {
        if (!layer.timelineRange.contains(time)) continue;
        // Animations count from the layer's start: at 7 s, a layer that starts at 5 s is evaluated
        // at 2 s.
        const RenderTime local = time - layer.timelineRange.start;
        double opacity = layer.opacity.value(local);
        // Layers at zero opacity stay in the result, so callers still see them. A NaN fails both
        // comparisons and is passed on unchanged.
        if (opacity <= 0) {
            opacity = 0;
        } else if (opacity > 1) {
            opacity = 1;
        }
        entries.push_back({{layer.id, layer.zIndex, layer.content, layer.layout, layer.transform.value(local), opacity},
                           normalizedNfc(layer.id)});
    }
    // The sort must be stable: layers that tie on zIndex and id then keep their order in the plan.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.layer.zIndex != b.layer.zIndex) return a.layer.zIndex < b.layer.zIndex;
        return a.sortKey < b.sortKey;
    });
    std::vector<ResolvedVisualLayer> resolved;
    resolved.reserve(entries.size());
    for (Entry& entry : entries) resolved.push_back(std::move(entry.layer));
    return resolved;
}

}  // namespace zentavo::render
