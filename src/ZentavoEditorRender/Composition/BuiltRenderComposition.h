#pragma once

#include "ZentavoEditorRender/Assets/RenderDecodeBudget.h"
#include "ZentavoEditorRender/Composition/RenderComposition.h"

#include <memory>

namespace zentavo::render {

// What an export renders. The composition objects are shared and never change once built.
struct BuiltRenderComposition {
    std::shared_ptr<const RenderComposition> composition;
    std::shared_ptr<const RenderVideoComposition> videoComposition;  // present exactly with a video layer
    std::shared_ptr<const RenderAudioMix> audioMix;                  // present exactly with an audio layer
    RenderTime duration;
    RenderSize canvasSize;
    double frameRate = 0;
    // What reading the export's files may take: the export's budget, which the build spent
    // from already and every reader of the export charges, and what each layer's is made from.
    std::shared_ptr<platform::DecodeBudget> exportDecoding;
    RenderDecodeBudget decodeBudget;
};

}  // namespace zentavo::render
