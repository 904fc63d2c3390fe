#pragma once

#include "ZentavoEditorRender/Composition/RenderComposition.h"

#include <cstdint>
#include <functional>

namespace zentavo::render {

// The part of a raster layer's own pixels (0 to `width` by 0 to `height` from its frame's top
// left) that lands on the canvas at some instant where the layer is not fully transparent,
// with a margin for the resampling filter, on whole pixels; empty when it never shows. It
// holds every instant between the layer's key instants too, as the compositor interpolates
// their values. `stopped`, when given, is asked every few thousand keys: once it answers true
// the walk ends with CancellationError.
[[nodiscard]] RenderRect visibleLayerBounds(const RasterOverlayLayer& layer, double width, double height, RenderSize canvas,
                                            const std::function<bool()>& stopped = {});

// What one frame showing the layer may cost to draw it, at most over the instants it shows: its
// picture drawn (afresh each frame beyond the pictures held) and the canvas area the picture
// covers once placed (its transformed bounds, clipped to the canvas), weighted for the
// resampling its placement needs: none on whole pixels, bilinear when scaled, bilinear through
// a turned clip when turned. In plain pixels: a canvas-sized layer drawn on whole pixels costs
// its pixels, one turned or scaled up costs several times as many. `stopped` as above.
[[nodiscard]] std::int64_t layerDrawCost(const RasterOverlayLayer& layer, RenderSize canvas,
                                         const std::function<bool()>& stopped = {});

}  // namespace zentavo::render
