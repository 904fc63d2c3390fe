#pragma once

#include "ZentavoEditorRender/Assets/RenderAssetSession.h"
#include "ZentavoEditorRender/Composition/BuiltRenderComposition.h"
#include "ZentavoEditorRender/RenderPlan/EditorRenderPlan.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zentavo::render {

// Decoded images kept for a later layer that shows the same file take at most this much by
// default: four 4096-square pictures, or a dozen photos of a few megapixels. Decoding a picture
// again costs a fraction of a second; keeping every picture a project shows twice could take
// gigabytes (24 different 4096-square stills shown twice held 1.5 GB), so beyond it they are
// decoded again.
inline constexpr std::int64_t defaultKeptImageBytes = 256LL << 20;

// The raster layers one frame shows cost at most this many plain pixels to draw together, or
// sixteen canvases when that is more (layerDrawCost: each picture drawn, and placed over the
// canvas area it covers, weighted for its resampling). Every frame places each of them, and
// draws afresh those beyond what the held pictures may take (RasterPictureLimits): at 1080p
// that is 64 plain layers as large as the canvas, about a third of a second a frame on two
// cores, 13 such layers turned, or 15 small ones scaled over the canvas and turned; at 4K a
// quarter of those. A project of dozens of captions, titles and pictures shows a few
// canvases' worth at once; more would take seconds a frame, so the plan is refused before any
// is drawn.
inline constexpr std::int64_t defaultFramePicturePixels = 1LL << 27;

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
    // once the session's reading is stopped, drawing ends too, with CancellationError. Reading
    // is charged to an export budget made from `decoding`, which the composition carries on;
    // decoded images are kept for later layers within `keptImageBytes`.
    [[nodiscard]] static BuiltRenderComposition build(const EditorRenderPlan& plan, const RenderAssetSession& assets,
                                                      const BeforeDrawing& beforeDrawing = {},
                                                      const RenderDecodeBudget& decoding = {},
                                                      std::int64_t keptImageBytes = defaultKeptImageBytes,
                                                      std::int64_t framePicturePixels = defaultFramePicturePixels);

    // The image, text and shape layers as drawn pictures with their animations; none without
    // such layers. Throws RenderAssetResolutionError or imageCannotBeDecoded, and
    // CancellationError once the session's reading is stopped. `beforeDrawing` gets the bytes
    // all the pictures take, with the decoded images held while they are drawn (those kept for
    // a later layer, within `keptImageBytes`, and the one being decoded), before any of them is
    // allocated. Stills are charged to `decoding` when given; once it is spent the media
    // layer's refusal naming the file ends the build. Before that, layers one frame would show
    // together costing more than `framePicturePixels` (or sixteen canvases) to draw are refused
    // with rasterLayersTooLargeForFrame, naming the layer that passes the bound and the time.
    [[nodiscard]] static std::optional<RasterOverlayTree> makeRasterOverlayTree(
        const EditorRenderPlan& plan, const RenderAssetSession& assets,
        const std::function<void(std::int64_t pictureBytes)>& beforeDrawing = {},
        std::shared_ptr<platform::DecodeBudget> decoding = nullptr, std::int64_t keptImageBytes = defaultKeptImageBytes,
        std::int64_t framePicturePixels = defaultFramePicturePixels);
    // The keys of one raster layer over its own range, with its opacity and transform at each
    // of its samples (visualSampleTimes at `sampling.rate`) before its end and at its last
    // tick. Throws CancellationError once `sampling` is stopped.
    static void addRasterAnimations(const RenderVisualLayer& model, const RasterKeySampling& sampling,
                                    RasterOverlayLayer& layer);
};

}  // namespace zentavo::render
