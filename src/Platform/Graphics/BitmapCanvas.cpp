/*
 * Draws shapes, images and text into a PixelBuffer's own memory with cairo and Pango, and decodes
 * PNG data into such a buffer. A canvas wraps the buffer in a surface and keeps one context on it
 * for its whole life; drawing methods save that context's state, set colour, clip or operator,
 * paint and restore. Only transform() leaves its change in force, so it places whatever is drawn
 * afterwards. Text goes through a layout made for each call, with the same settings for measuring
 * and drawing.
 */
#include "Platform/Graphics/BitmapCanvas.h"

#include "Platform/Graphics/GraphicsError.h"
#include "Platform/Graphics/TextLineBreaker.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zentavo::platform {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
// A layout is a GObject, released by dropping a reference.
struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct FontOptionsDeleter {
    void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};

using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

// A cairo surface over a PixelBuffer's memory. CAIRO_FORMAT_ARGB32 is premultiplied native-endian
// 32-bit ARGB, on a little-endian machine exactly PixelBuffer's B, G, R, A byte order.
Surface wrapPixels(const PixelBuffer& buffer, std::uint8_t* pixels) {
    if (buffer.isEmpty()) {
        throw GraphicsError("Cannot draw into an empty pixel buffer.");
    }
    // The surface borrows the pixels without copying them, so the buffer's memory must outlive it.
    // On failure cairo returns a surface in an error state rather than null, hence the status
    // check.
    Surface surface(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, buffer.width(), buffer.height(),
                                                        static_cast<int>(buffer.stride())));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw GraphicsError(std::string("Cannot draw into the pixel buffer: ") +
                            cairo_status_to_string(cairo_surface_status(surface.get())) + ".");
    }
    return surface;
}

// The surface drawn into: the buffer must be in its writable phase.
Surface wrap(PixelBuffer& buffer) { return wrapPixels(buffer, buffer.mutableData()); }

// A surface only read from, as the source of a paint. cairo's interface takes every surface's
// memory as writable; a source surface is never written.
Surface wrapSource(const PixelBuffer& buffer) { return wrapPixels(buffer, const_cast<std::uint8_t*>(buffer.data())); }

void setColour(cairo_t* context, const RgbaColor& colour) {
    cairo_set_source_rgba(context, colour.red, colour.green, colour.blue, colour.alpha);
}

}  // namespace

struct BitmapCanvas::Handles {
    Surface surface;
    Context context;

    // Builds a layout for text on one line: in single-paragraph mode a newline does not start a
    // new paragraph. drawTextBox switches that mode off again for its wrapped text.
    Layout layout(std::string_view text, const FontSpec& font) const {
        Layout made(pango_cairo_create_layout(context.get()));
        // Unrounded glyph positions keep a line's width proportional to its size, so a line
        // shrunk to a width really has that width.
        pango_context_set_round_glyph_positions(pango_layout_get_context(made.get()), FALSE);
        // A layout does not notice changes made directly to its Pango context until it is told.
        pango_layout_context_changed(made.get());
        std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> description(pango_font_description_new());
        pango_font_description_set_family(description.get(), font.family.c_str());
        pango_font_description_set_weight(description.get(), font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        // An absolute size is in device units, not points, multiplied by PANGO_SCALE (1024): 24
        // pixels become 24576. The floor of 0.1 keeps zero and negative sizes away from Pango.
        pango_font_description_set_absolute_size(description.get(), std::max(font.pixelSize, 0.1) * PANGO_SCALE);
        pango_layout_set_font_description(made.get(), description.get());
        pango_layout_set_single_paragraph_mode(made.get(), TRUE);
        pango_layout_set_text(made.get(), text.data(), static_cast<int>(text.size()));
        return made;
    }

    // The ink rectangle covers only what is really marked, measured from the layout's origin, so
    // its x and y are often not zero. Dividing by 1024 turns Pango units into pixels: 5120 becomes
    // 5.
    static TextExtents inkOf(PangoLayout* layout) {
        PangoRectangle ink{};
        pango_layout_get_extents(layout, &ink, nullptr);
        const double scale = PANGO_SCALE;
        return {ink.x / scale, ink.y / scale, ink.width / scale, ink.height / scale};
    }
};

// The canvas writes straight into the buffer's memory, so the buffer must stay alive and writable
// as long as the canvas does.
BitmapCanvas::BitmapCanvas(PixelBuffer& buffer) : handles_(std::make_unique<Handles>()) {
    handles_->surface = wrap(buffer);
    handles_->context.reset(cairo_create(handles_->surface.get()));
    if (cairo_status(handles_->context.get()) != CAIRO_STATUS_SUCCESS) {
        throw GraphicsError("Cannot create a drawing context for the pixel buffer.");
    }
    cairo_set_antialias(handles_->context.get(), CAIRO_ANTIALIAS_GOOD);
    // Unhinted metrics keep text sizes proportional, so shrinking a line to a width is exact.
    std::unique_ptr<cairo_font_options_t, FontOptionsDeleter> options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(handles_->context.get(), options.get());
}

BitmapCanvas::~BitmapCanvas() {
    if (handles_ && handles_->surface) {
        // cairo may hold drawing back; the flush makes sure it has reached the buffer before
        // anyone reads the pixels directly.
        cairo_surface_flush(handles_->surface.get());
    }
}

void BitmapCanvas::fillReplacing(double x, double y, double width, double height, const RgbaColor& colour) {
    cairo_t* context = handles_->context.get();
    cairo_save(context);
    // SOURCE overwrites the pixels, alpha included: a colour with alpha 0 clears the area, where
    // the default OVER would leave it unchanged.
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    setColour(context, colour);
    cairo_rectangle(context, x, y, width, height);
    cairo_fill(context);
    cairo_restore(context);
}

double roundedCornerRadius(double radius, double width, double height) {
    // A NaN radius rounds nothing; cairo would otherwise stop drawing altogether.
    if (!(radius > 0) || !(width > 0) || !(height > 0)) return 0;
    // Half the shorter side is the limit: in a 100 by 40 rectangle a radius of 30 becomes 20, and
    // the short ends turn into half circles.
    return std::min(radius, std::min(width, height) / 2);
}

namespace {

void addRoundedRectangle(cairo_t* context, double x, double y, double width, double height, double radius) {
    const double r = roundedCornerRadius(radius, width, height);
    // Without a new sub-path, cairo_arc would draw a line from any current point to the first
    // corner.
    cairo_new_sub_path(context);
    // Quarter arcs run clockwise on screen from the top right corner. cairo joins each arc to the
    // end of the one before with a straight line, which makes the sides. With r = 0 the arcs
    // shrink to the corner points and a plain rectangle is left.
    cairo_arc(context, x + width - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(context, x + width - r, y + height - r, r, 0, M_PI / 2);
    cairo_arc(context, x + r, y + height - r, r, M_PI / 2, M_PI);
    cairo_arc(context, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(context);
}

}  // namespace

void BitmapCanvas::fillRoundedRectangle(double x, double y, double width, double height, double radius,
                                        const RgbaColor& colour) {
    cairo_t* context = handles_->context.get();
    cairo_save(context);
    addRoundedRectangle(context, x, y, width, height, radius);
    setColour(context, colour);
    cairo_fill(context);
    cairo_restore(context);
}

void BitmapCanvas::maskToRoundedRectangle(double x, double y, double width, double height, double radius) {
    cairo_t* context = handles_->context.get();
    cairo_save(context);
    addRoundedRectangle(context, x, y, width, height, radius);
    // DEST_IN is unbounded: it keeps what the path covers (partly, along its antialiased
    // edge) and clears everything outside it, so no separate clearing pass is needed.
    cairo_set_operator(context, CAIRO_OPERATOR_DEST_IN);
    // DEST_IN uses only the source's alpha, so opaque black leaves the colour of the covered
    // pixels as it was.
    cairo_set_source_rgba(context, 0, 0, 0, 1);
    cairo_fill(context);
    cairo_restore(context);
}

void BitmapCanvas::drawImage(const PixelBuffer& image, double x, double y, double width, double height, double opacity) {
    // wrapSource throws for an empty buffer; here an empty image just means nothing to draw.
    if (image.isEmpty() || width <= 0 || height <= 0) {
        return;
    }
    const Surface source = wrapSource(image);
    cairo_t* context = handles_->context.get();
    cairo_save(context);
    // Clipped to its rectangle with padded edges, so filtering while scaling neither fades the
    // picture's border nor bleeds it outside the rectangle.
    cairo_rectangle(context, x, y, width, height);
    cairo_clip(context);
    cairo_translate(context, x, y);
    // Each axis has its own factor, so the aspect ratio is not kept: a 200 by 100 picture drawn
    // into 50 by 50 gets 0.25 and 0.5.
    cairo_scale(context, width / image.width(), height / image.height());
    cairo_set_source_surface(context, source.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(context), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(context, std::clamp(opacity, 0.0, 1.0));
    cairo_restore(context);
}

AffineTransform AffineTransform::rotation(double radians) {
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    // A quarter turn gives {0, 1, -1, 0, 0, 0}, which sends (1, 0) to (0, 1): clockwise on a
    // canvas whose y grows downward.
    return {cosine, sine, -sine, cosine, 0, 0};
}

void BitmapCanvas::transform(const AffineTransform& transform) {
    // cairo's matrix fields are in the order xx, yx, xy, yy, x0, y0, so x' = a*x + c*y + tx and y'
    // = b*x + d*y + ty.
    const cairo_matrix_t matrix{transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty};
    // This combines with the matrix already set instead of replacing it: coordinates go through
    // the new transform first, then through the earlier ones.
    cairo_transform(handles_->context.get(), &matrix);
}

void BitmapCanvas::drawImageTransformed(const PixelBuffer& image, const AffineTransform& transform, double opacity) {
    const double alpha = std::clamp(opacity, 0.0, 1.0);
    // Negating the comparison makes a NaN alpha return too.
    if (image.isEmpty() || !(alpha > 0)) {
        return;
    }
    const Surface source = wrapSource(image);
    cairo_t* context = handles_->context.get();
    cairo_save(context);
    // Qualified because the parameter of the same name hides the method.
    BitmapCanvas::transform(transform);
    // Set after the transform, in the picture's own coordinates, the clip turns and scales with
    // the picture and keeps the padded edge from spreading past it.
    cairo_rectangle(context, 0, 0, image.width(), image.height());
    cairo_clip(context);
    cairo_set_source_surface(context, source.get(), 0, 0);
    // A picture placed on whole pixels at its own size needs no filtering; anything else is
    // resampled bilinearly, which is what a video compositor does per frame.
    const bool pixelAligned = transform.a == 1 && transform.b == 0 && transform.c == 0 && transform.d == 1 &&
                              transform.tx == std::floor(transform.tx) && transform.ty == std::floor(transform.ty);
    cairo_pattern_set_filter(cairo_get_source(context), pixelAligned ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(context), CAIRO_EXTEND_PAD);
    if (alpha >= 1) {
        cairo_paint(context);
    } else {
        cairo_paint_with_alpha(context, alpha);
    }
    cairo_restore(context);
}

void BitmapCanvas::drawShape(bool ellipse, double x, double y, double width, double height, const RgbaColor& fill,
                             const RgbaColor& stroke, double strokeWidth) {
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    cairo_t* context = handles_->context.get();
    cairo_save(context);
    if (ellipse) {
        cairo_translate(context, x + width / 2, y + height / 2);
        cairo_scale(context, width / 2, height / 2);
        cairo_arc(context, 0, 0, 1, 0, 2 * M_PI);
        // The path survives the restore with its points already transformed. Dropping the scale
        // before painting keeps the ellipse but lets the pen stay round; under the scale, the
        // outline would be thicker along one axis than the other.
        cairo_restore(context);
        cairo_save(context);
    } else {
        cairo_rectangle(context, x, y, width, height);
    }
    setColour(context, fill);
    if (strokeWidth > 0) {
        // The path is kept for the stroke, which is centred on the outline: at a width of 4, 2
        // pixels lie over the fill and 2 outside the given rectangle.
        cairo_fill_preserve(context);
        setColour(context, stroke);
        cairo_set_line_width(context, strokeWidth);
        cairo_stroke(context);
    } else {
        cairo_fill(context);
    }
    cairo_restore(context);
}

void BitmapCanvas::drawTextBox(std::string_view text, const FontSpec& font, const RgbaColor& foreground,
                               const RgbaColor& background, double x, double y, double width, double height,
                               TextBoxAlignment alignment, double cornerRadius, const std::function<bool()>& stopped) {
    if (!(width > 0) || !(height > 0)) {
        return;
    }
    if (background.alpha > 0) {
        fillRoundedRectangle(x, y, width, height, cornerRadius, background);
    }
    // The breaker sets the text a window at a time.
    const Layout layout = handles_->layout({}, font);
    pango_layout_set_single_paragraph_mode(layout.get(), FALSE);
    // Breaks fall between words, and inside a word only when it does not fit on a line by itself.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_alignment(layout.get(), alignment == TextBoxAlignment::left     ? PANGO_ALIGN_LEFT
                                             : alignment == TextBoxAlignment::center ? PANGO_ALIGN_CENTER
                                                                                     : PANGO_ALIGN_RIGHT);
    cairo_t* context = handles_->context.get();
    cairo_save(context);
    cairo_rectangle(context, x, y, width, height);
    cairo_clip(context);
    double clipLeft = 0;
    double clipTop = 0;
    double clipRight = 0;
    double clipBottom = 0;
    // These extents are the box cut by any clip already in force, in current coordinates, so lines
    // hidden by either can be skipped.
    cairo_clip_extents(context, &clipLeft, &clipTop, &clipRight, &clipBottom);
    setColour(context, foreground);
    const double scale = PANGO_SCALE;
    // Summed as an integer, so rounding does not build up over a long text.
    std::int64_t lineTop = 0;  // pango units below y
    TextLineBreaker(layout.get()).forEachLine(text, [&](const TextLineBreaker::Line& line) {
        // Asked again for each line, so a long text can be given up partway; an empty function
        // means no such check.
        if (stopped && stopped()) return false;
        const double top = y + static_cast<double>(lineTop) / scale;
        // Tops only move downward, so once one reaches the clip's bottom no later line could show.
        if (!(top < clipBottom)) return false;
        // A line wholly above the clip is not drawn, but its height is still added below, so the
        // lines after it keep their places.
        if (top + line.height / scale > clipTop) {
            // Pango places a layout line by its baseline, not its top: lineTop 20480 and baseline
            // 15360 put it 20 + 15 = 35 pixels below y.
            cairo_move_to(context, x + line.x / scale, y + static_cast<double>(lineTop + line.baseline) / scale);
            pango_cairo_show_layout_line(context, line.line);
        }
        lineTop += line.height;
        return true;
    });
    cairo_restore(context);
}

TextExtents BitmapCanvas::measureText(std::string_view text, const FontSpec& font) {
    const Layout layout = handles_->layout(text, font);
    return Handles::inkOf(layout.get());
}

void BitmapCanvas::drawTextCentred(std::string_view text, const FontSpec& font, const RgbaColor& colour, double centreX,
                                   double centreY) {
    const Layout layout = handles_->layout(text, font);
    const TextExtents ink = Handles::inkOf(layout.get());
    cairo_t* context = handles_->context.get();
    cairo_save(context);
    setColour(context, colour);
    // Centres the marks themselves, not the line box with its room for ascenders and descenders.
    // With ink x 2, ink width 40 and centreX 100, the origin is 78 and the ink spans 80 to 120.
    cairo_move_to(context, centreX - (ink.x + ink.width / 2), centreY - (ink.y + ink.height / 2));
    pango_cairo_show_layout(context, layout.get());
    cairo_restore(context);
}

namespace {

struct PngReader {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;

    static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
        auto* reader = static_cast<PngReader*>(closure);
        // The offset grows only by lengths checked here, so it never passes the size and the
        // subtraction cannot wrap. A request for more than remains fails as a whole, since cairo
        // expects exactly the length it asked for.
        if (reader->bytes.size() - reader->offset < length) {
            return CAIRO_STATUS_READ_ERROR;
        }
        std::memcpy(data, reader->bytes.data() + reader->offset, length);
        reader->offset += length;
        return CAIRO_STATUS_SUCCESS;
    }
};

}  // namespace

PixelBuffer decodePng(std::span<const std::uint8_t> bytes) {
    PngReader reader{bytes};
    // The stream is read completely within this call, so the reader may live on the stack and the
    // bytes are not needed afterwards.
    const Surface decoded(cairo_image_surface_create_from_png_stream(&PngReader::read, &reader));
    if (cairo_surface_status(decoded.get()) != CAIRO_STATUS_SUCCESS) {
        throw GraphicsError("The image is not a readable PNG.");
    }
    const int width = cairo_image_surface_get_width(decoded.get());
    const int height = cairo_image_surface_get_height(decoded.get());
    if (width <= 0 || height <= 0) {
        throw GraphicsError("The image is not a readable PNG.");
    }
    PixelBuffer picture = PixelBuffer::allocate(width, height);
    const Surface target = wrap(picture);
    const Context context(cairo_create(target.get()));
    // Painting converts whatever format cairo decoded into (RGB24, A8 …) to premultiplied ARGB32.
    cairo_set_source_surface(context.get(), decoded.get(), 0, 0);
    // SOURCE copies transparent pixels as they are, so the result does not depend on what the new
    // buffer held.
    cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(context.get());
    cairo_surface_flush(target.get());
    // Frozen only after the last write has been flushed, which ends the buffer's writable phase
    // before the caller gets it.
    picture.freeze();
    return picture;
}

}  // namespace zentavo::platform
