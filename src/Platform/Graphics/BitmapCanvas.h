#pragma once

#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/Graphics/PixelBuffer.h"

#include <cstdint>
#include <functional>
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

// A 2-D affine map of points: (x, y) goes to (a·x + c·y + tx, b·x + d·y + ty).
struct AffineTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    // This map followed by `next`.
    [[nodiscard]] AffineTransform then(const AffineTransform& next) const {
        return {a * next.a + b * next.c,  a * next.b + b * next.d,  c * next.a + d * next.c,
                c * next.b + d * next.d,  tx * next.a + ty * next.c + next.tx, tx * next.b + ty * next.d + next.ty};
    }
    [[nodiscard]] static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    [[nodiscard]] static AffineTransform scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
    [[nodiscard]] static AffineTransform rotation(double radians);
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

enum class TextBoxAlignment { left, center, right };

// The corner radius a rounded rectangle really gets: at most half its shorter side, so a larger
// radius makes the short sides semicircles; 0 for a negative or NaN radius or an empty rectangle.
[[nodiscard]] double roundedCornerRadius(double radius, double width, double height);

// Vector drawing over a PixelBuffer with cairo and pango: antialiased shapes, images and text
// in the buffer's own top-left pixel grid. The buffer must outlive the canvas.
class BitmapCanvas {
public:
    // Throws GraphicsError when the buffer is empty, frozen, or cairo cannot draw into it.
    explicit BitmapCanvas(PixelBuffer& buffer);
    ~BitmapCanvas();
    BitmapCanvas(const BitmapCanvas&) = delete;
    BitmapCanvas& operator=(const BitmapCanvas&) = delete;

    // Maps everything drawn after this call through `transform` onto the buffer's pixel grid,
    // after any transform set before.
    void transform(const AffineTransform& transform);

    // Replaces the pixels of the rectangle (no blending).
    void fillReplacing(double x, double y, double width, double height, const RgbaColor& colour);
    // Blends a filled rectangle with rounded corners over the picture; the radius is taken as
    // roundedCornerRadius gives it.
    void fillRoundedRectangle(double x, double y, double width, double height, double radius, const RgbaColor& colour);
    // Keeps only what lies inside the rectangle with rounded corners: pixels outside become
    // transparent, those on the curve fade with their coverage, those inside stay as they are.
    void maskToRoundedRectangle(double x, double y, double width, double height, double radius);
    // Blends a premultiplied picture over the canvas, scaled to the rectangle, at the opacity.
    void drawImage(const PixelBuffer& image, double x, double y, double width, double height, double opacity);

    // Blends a premultiplied picture whose pixel grid is mapped onto the canvas by `transform`,
    // at the opacity; outside the mapped picture nothing changes.
    void drawImageTransformed(const PixelBuffer& image, const AffineTransform& transform, double opacity);
    // Fills (and strokes, for a positive width) an ellipse inscribed in the rectangle, or the
    // rectangle itself.
    void drawShape(bool ellipse, double x, double y, double width, double height, const RgbaColor& fill,
                   const RgbaColor& stroke, double strokeWidth);
    // A text box: the rectangle filled with `background` (corners rounded by `cornerRadius`),
    // the text wrapped at word boundaries to the rectangle's width (a word or a character
    // wider than it is broken), laid from its top edge, aligned as asked and clipped to the
    // rectangle. Text of any length and bytes lays out in time proportional to what shows:
    // lines below the clip are never laid out (TextLineBreaker says how). `stopped` is asked
    // between lines; when it answers true the drawing ends where it is, and so does the call.
    void drawTextBox(std::string_view text, const FontSpec& font, const RgbaColor& foreground,
                     const RgbaColor& background, double x, double y, double width, double height,
                     TextBoxAlignment alignment, double cornerRadius, const std::function<bool()>& stopped = {});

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
