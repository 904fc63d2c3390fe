#pragma once

#include "ZentavoEditorRender/Assets/RenderAssetSession.h"
#include "ZentavoEditorRender/Composition/BuiltRenderComposition.h"
#include "ZentavoEditorRender/RenderPlan/EditorRenderPlan.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zentavo::render {

// Turns a plan and its open asset session into what an export renders: one composition track
// per video and audio layer, a video composition that stacks the video layers by zIndex with
// their sampled ramps, the raster overlay above them, and an audio mix with volume ramps.
class RenderCompositionBuilder {
public:
    // Called before the raster layers are drawn with the composition so far (everything but
    // their pictures) and the bytes their pictures will take; it throws to end the build.
    using BeforeDrawing = std::function<void(const BuiltRenderComposition& sofar, std::int64_t pictureBytes)>;

    // Validates the plan first (RenderPlanValidationError), then opens every asset once. Throws
    // RenderAssetResolutionError, RenderCompositionBuildError or the media layer's MediaError for
    // a file it cannot read; the first failure in step order wins. Does not close the session;
    // once the session's reading is stopped, drawing ends too, with CancellationError.
    [[nodiscard]] static BuiltRenderComposition build(const EditorRenderPlan& plan, const RenderAssetSession& assets,
                                                      const BeforeDrawing& beforeDrawing = {});

    // The image, text and shape layers as drawn pictures with their animations; none without
    // such layers. Throws RenderAssetResolutionError or imageCannotBeDecoded, and
    // CancellationError once the session's reading is stopped. `beforeDrawing` gets the bytes
    // all the pictures take before any of them is allocated.
    [[nodiscard]] static std::optional<RasterOverlayTree> makeRasterOverlayTree(
        const EditorRenderPlan& plan, const RenderAssetSession& assets,
        const std::function<void(std::int64_t pictureBytes)>& beforeDrawing = {});
    // The key instants of one raster layer over the whole plan, with its opacity (0 outside the
    // layer) and transform at each.
    static void addRasterAnimations(const RenderVisualLayer& model, RenderTime planDuration, RasterOverlayLayer& layer);
};

}  // namespace zentavo::render
