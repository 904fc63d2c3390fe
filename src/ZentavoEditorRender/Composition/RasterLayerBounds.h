#pragma once

#include "ZentavoEditorRender/Composition/RenderComposition.h"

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

}  // namespace zentavo::render
