#pragma once

#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/Graphics/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zentavo::platform {

// A font chosen through fontconfig: a family name (fontconfig substitutes a close match when
// it is not installed) at a size in pixels.
struct FontSpec {
    std::string family = "Sans";
    bool bold = false;
    double pixelSize = 12;
};

// Ink extents of a line of text relative to its layout origin, in pixels, y downward.
struct TextExtents {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Vector drawing over a PixelBuffer with cairo and pango: antialiased shapes, images and text
// in the buffer's own top-left pixel grid. The buffer must outlive the canvas.
class BitmapCanvas {
public:
    // Throws GraphicsError when the buffer is empty, frozen, or cairo cannot draw into it.
    explicit BitmapCanvas(PixelBuffer& buffer);
    ~BitmapCanvas();
    BitmapCanvas(const BitmapCanvas&) = delete;
    BitmapCanvas& operator=(const BitmapCanvas&) = delete;

    // Replaces the pixels of the rectangle (no blending).
    void fillReplacing(double x, double y, double width, double height, const RgbaColor& colour);
    // Blends a filled rectangle with rounded corners over the picture.
    void fillRoundedRectangle(double x, double y, double width, double height, double radius, const RgbaColor& colour);
    // Blends a premultiplied picture over the canvas, scaled to the rectangle, at the opacity.
    void drawImage(const PixelBuffer& image, double x, double y, double width, double height, double opacity);

    [[nodiscard]] TextExtents measureText(std::string_view text, const FontSpec& font);
    // Draws one line so that the centre of its ink lies on (centreX, centreY).
    void drawTextCentred(std::string_view text, const FontSpec& font, const RgbaColor& colour, double centreX,
                         double centreY);

    struct Handles;

private:
    std::unique_ptr<Handles> handles_;
};

// Decodes PNG bytes into a premultiplied BGRA picture; throws GraphicsError when they are not
// a readable PNG.
[[nodiscard]] PixelBuffer decodePng(std::span<const std::uint8_t> bytes);

}  // namespace zentavo::platform
