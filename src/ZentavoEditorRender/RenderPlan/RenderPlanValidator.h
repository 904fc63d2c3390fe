#pragma once

#include "ZentavoEditorRender/RenderPlan/EditorRenderPlan.h"
#include "ZentavoEditorRender/RenderPlan/RenderPlanValidationError.h"

namespace zentavo::render {

// Decides whether a plan can be rendered. Rules run in a fixed order and the first failure is
// thrown, so the reported error is deterministic: canvas, frame rate, content, then each
// visual layer and each audio layer in list order.
class RenderPlanValidator {
public:
    // Throws RenderPlanValidationError.
    static void validate(const EditorRenderPlan& plan);
};

}  // namespace zentavo::render
