#pragma once

#include "ZentavoEditorRender/RenderPlan/EditorRenderPlan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zentavo::render {

// One visual layer evaluated at one instant.
struct ResolvedVisualLayer {
    std::string id;
    std::int64_t zIndex = 0;
    RenderVisualContent content;
    RenderVisualLayout layout;
    RenderTransform transform;
    double opacity = 1;  // clamped into [0, 1]; a NaN passes through

    friend bool operator==(const ResolvedVisualLayer&, const ResolvedVisualLayer&) = default;
};

// The state of one frame, for callers that need a single instant of a plan.
class RenderFrameResolver {
public:
    // The visual layers present at `time` (timeline time), back-most first: ascending zIndex,
    // then ascending id, then list order. Does not validate the plan.
    [[nodiscard]] static std::vector<ResolvedVisualLayer> layers(const EditorRenderPlan& plan, RenderTime time);
};

}  // namespace zentavo::render
