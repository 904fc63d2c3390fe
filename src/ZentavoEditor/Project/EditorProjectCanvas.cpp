/*
 * Builds, writes and reads the canvas of a project. The constructor holds the checks and decode
 * ends in it, so a canvas read from JSON meets the same rules as one built in code.
 */
#include "ZentavoEditor/Project/EditorProjectCanvas.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Project/EditorProjectError.h"

#include <cmath>

namespace zentavo::editor {

EditorProjectCanvas::EditorProjectCanvas(PixelSize pixelSize, double frameRate, RGBAColor backgroundColor)
    : pixelSize_(pixelSize), frameRate_(frameRate), backgroundColor_(backgroundColor) {
    // The comparison alone turns away NaN, 0 and negative rates; isfinite is needed for positive
    // infinity. A rate of 23.976 passes unchanged.
    if (!(std::isfinite(frameRate) && frameRate > 0)) throw EditorProjectError(EditorProjectError::InvalidCanvasFrameRate{frameRate});
    if (!backgroundColor.isValid()) throw EditorProjectError(EditorProjectError::InvalidCanvasColor{});
}

void EditorProjectCanvas::encode(json::Encoder& encoder) const {
    encoder.encode("pixelSize", pixelSize_);
    encoder.encode("frameRate", frameRate_);
    encoder.encode("backgroundColor", backgroundColor_);
}

EditorProjectCanvas EditorProjectCanvas::decode(const json::Decoder& decoder) {
    const auto pixelSize = decoder.decode<PixelSize>("pixelSize");
    const auto frameRate = decoder.decode<double>("frameRate");
    const auto background = decoder.decodeIfPresent<RGBAColor>("backgroundColor");
    return EditorProjectCanvas(pixelSize, frameRate, background.value_or(RGBAColor::black));
}

}  // namespace zentavo::editor
