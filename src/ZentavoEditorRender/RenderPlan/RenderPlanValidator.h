#pragma once

#include "ZentavoEditorRender/RenderPlan/EditorRenderPlan.h"
#include "ZentavoEditorRender/RenderPlan/RenderPlanValidationError.h"

namespace zentavo::render {

// Decides whether a plan can be rendered. Rules run in a fixed order and the first failure is
// thrown, so the reported error is deterministic: canvas, frame rate, content, then each
// visual layer and each audio layer in list order.
class RenderPlanValidator {
public:
    // What the encoders take: H.264 and HEVC at their highest levels hold at most this many
    // pixels in a picture, and the encoders no side longer than 16384. A larger canvas is an
    // invalid canvas; an odd side counts as the even side it is written at.
    static constexpr std::int64_t maximumCanvasSide = 16384;
    static constexpr std::int64_t maximumCanvasPixels = 35'651'584;
    // No layer may end after 100 hours: every frame, sample and tick count of such a render
    // stays far inside the encoders' and the container's ranges. A layer ending later has an
    // invalid timeline range (visual) or source range (audio); a source range ending later is
    // an invalid source range.
    static constexpr RenderTime maximumRenderTime = RenderTime(100LL * 3600 * RenderTime::timescale);

    // Throws RenderPlanValidationError.
    static void validate(const EditorRenderPlan& plan);
};

}  // namespace zentavo::render
