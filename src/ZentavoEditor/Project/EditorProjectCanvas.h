#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/EditorGeometry.h"

namespace zentavo::editor {

// What every export renders into: a size in whole pixels, a finite frame rate above 0 (no
// upper bound, fractional rates allowed) and a valid background colour.
class EditorProjectCanvas {
public:
    // Throws EditorProjectError: invalidCanvasFrameRate first, then invalidCanvasColor.
    EditorProjectCanvas(PixelSize pixelSize, double frameRate, RGBAColor backgroundColor);

    [[nodiscard]] const PixelSize& pixelSize() const { return pixelSize_; }
    [[nodiscard]] double frameRate() const { return frameRate_; }
    [[nodiscard]] const RGBAColor& backgroundColor() const { return backgroundColor_; }

    friend bool operator==(const EditorProjectCanvas&, const EditorProjectCanvas&) = default;
    // "backgroundColor" absent or null reads as opaque black; it is always written.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static EditorProjectCanvas decode(const json::Decoder& decoder);

private:
    PixelSize pixelSize_;
    double frameRate_;
    RGBAColor backgroundColor_;
};

}  // namespace zentavo::editor
