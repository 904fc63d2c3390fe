/*
 * Lays out text, rules and pictures down a cairo PDF page, opening pages as they fill. The shared
 * state is cursorY_, a height above the page's bottom edge: each drawing method compares its need
 * with the space down to the margin, calls startPage() if that is too little, draws at the cursor
 * and then lowers it. finish() comes last, because the surface takes no drawing afterwards.
 */
#include "ZentavoMeeting/Report/PDFDocumentRenderer.h"

#include "Foundation/Error.h"
#include "Platform/Graphics/TextLineBreaker.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace zentavo::meeting {

namespace {

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};

// A double, so dividing Pango's integer units by it keeps fractions of a point.
constexpr double pangoScale = PANGO_SCALE;

// The faces are asked for by their PostScript names; fontconfig stands a metric-compatible
// face in for them (Nimbus Sans, else Liberation Sans, else DejaVu Sans).
const std::array<PDFDocumentRenderer::StyleMetrics, 8> styleTable{{
    {"Helvetica Bold", 27, 0.08, 45.9, 37.8, 8},
    {"Helvetica", 15, 0.08, 25.5, 21, 14},
    {"Helvetica Bold", 22, 0.08, 37.4, 30.8, 6},
    {"Helvetica Bold", 14, 0.08, 23.8, 19.6, 6},
    {"Helvetica", 10.5, 0.08, 17.85, 14.7, 7},
    {"Helvetica", 9, 0.35, 15.3, 12.6, 9},
    {"Helvetica", 9.5, 0.08, 16.15, 13.3, 7},
    {"Helvetica", 9, 0.35, 15.3, 12.6, 9},
}};

}  // namespace

// The enum value is the row index, so the rows of styleTable must stay in the order of TextStyle;
// at() throws for a value beyond the table.
const PDFDocumentRenderer::StyleMetrics& PDFDocumentRenderer::metrics(TextStyle style) {
    return styleTable.at(static_cast<std::size_t>(style));
}

void PDFDocumentRenderer::ContextDeleter::operator()(cairo_t* context) const { cairo_destroy(context); }

// The cursor starts on the bottom margin, which makes the space left 0, so a first drawing call
// opens a page by itself.
PDFDocumentRenderer::PDFDocumentRenderer(cairo_t* context, PageRect pageRect, double margin, std::stop_token stop)
    : context_(context), stop_(std::move(stop)), pageRect_(pageRect), margin_(margin), cursorY_(margin) {}

PDFDocumentRenderer::~PDFDocumentRenderer() = default;

void PDFDocumentRenderer::checkStop() const {
    if (stop_.stop_requested()) throw CancellationError();
}

void PDFDocumentRenderer::startPage() {
    checkStop();
    cairo_t* cr = context_.get();
    // Shown only when a page is already open; otherwise the document would begin with a blank one.
    if (pageIsOpen_) cairo_show_page(cr);
    pageIsOpen_ = true;
    pagesStarted_ += 1;
    cursorY_ = pageRect_.height - margin_;
    // drawText() comes here in mid-text with its grey set. Without the save and restore, the lines
    // continued on the new page would be white on white.
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, pageRect_.width, pageRect_.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

void PDFDocumentRenderer::finish() {
    if (pageIsOpen_) cairo_show_page(context_.get());
    pageIsOpen_ = false;
    cairo_surface_finish(cairo_get_target(context_.get()));
}

void PDFDocumentRenderer::drawText(const std::string& text, TextStyle style) {
    checkStop();
    if (text.empty()) return;
    const StyleMetrics& m = metrics(style);
    cairo_t* cr = context_.get();

    std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(cr));
    // Borrowed from the layout, so it is not released here.
    PangoContext* pangoContext = pango_layout_get_context(layout.get());
    // Points are the PDF's user units; glyph positions stay unrounded so widths match the font.
    pango_cairo_context_set_resolution(pangoContext, 72.0);
    pango_context_set_round_glyph_positions(pangoContext, FALSE);
    // The layout must be told that its context was changed directly, or it could keep using cached
    // results.
    pango_layout_context_changed(layout.get());
    std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> font(pango_font_description_from_string(m.fontName));
    // An absolute size is in Pango units and bypasses the resolution: 10.5 points become 10752.
    pango_font_description_set_absolute_size(font.get(), m.size * pangoScale);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_width(layout.get(), static_cast<int>(usableWidth() * pangoScale));
    // Breaks between words, and inside a word only when it is too long for a line.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);

    // Lines go on the page as they are broken, each page taking lines while they fit; the page
    // ends at the first line that does not.
    if (spaceLeft() < m.breakThreshold) startPage();
    double frameTop = deviceY(cursorY_);
    std::int64_t frameUnits = 0;  // height of the lines on this page so far
    int frameLines = 0;
    // Moves the cursor below the lines drawn. Body lines totalling 36.3 points give ceil(36.3) + 3
    // = 40, and with 7 of spacing the cursor drops 47. With only 38 left the frame is cut to 38
    // and the cursor ends 7 below the margin, so the next drawing starts a page.
    const auto endFrame = [&] {
        const double space = spaceLeft();
        double frameHeight = std::max(m.minimumFrameHeight, std::ceil(frameUnits / pangoScale) + 3.0);
        if (frameHeight >= space) frameHeight = space;
        cursorY_ -= frameHeight + m.spacingAfter;
    };
    cairo_save(cr);
    cairo_set_source_rgb(cr, m.grey, m.grey, m.grey);
    // A long text is many pages of lines: a cancel ends it between two of them.
    bool stopped = false;
    platform::TextLineBreaker(layout.get()).forEachLine(text, [&](const platform::TextLineBreaker::Line& line) {
        // Only a flag is set here, so that the cairo state is restored before the exception is
        // thrown below.
        if (stop_.stop_requested()) {
            stopped = true;
            return false;
        }
        // The cursor stays at the frame's top while lines are added, so the sum of all its lines
        // is compared, not just the new one.
        if ((frameUnits + line.height) / pangoScale > spaceLeft()) {
            // A page that cannot show the first line: the rest of the text is not drawn.
            if (frameLines == 0) return false;
            endFrame();
            startPage();
            if (spaceLeft() < m.breakThreshold) startPage();
            frameTop = deviceY(cursorY_);
            frameUnits = 0;
            frameLines = 0;
            if (line.height / pangoScale > spaceLeft()) return false;
        }
        // Pango draws a line from its baseline, hence the baseline offset added to the height of
        // the lines above.
        cairo_move_to(cr, margin_ + line.x / pangoScale, frameTop + (frameUnits + line.baseline) / pangoScale);
        pango_cairo_show_layout_line(cr, line.line);
        frameUnits += line.height;
        frameLines += 1;
        return true;
    });
    cairo_restore(cr);
    if (stopped) throw CancellationError();
    // If nothing was drawn on the current page, the cursor stays put and no spacing is added.
    if (frameLines > 0) endFrame();
}

// Takes 18 points: the line lies 6 below the cursor, leaving 12 beneath it.
void PDFDocumentRenderer::drawRule() {
    if (spaceLeft() < 18.0) startPage();
    cairo_t* cr = context_.get();
    cairo_save(cr);
    cairo_set_line_width(cr, 0.5);
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
    cairo_move_to(cr, margin_, deviceY(cursorY_ - 6.0));
    cairo_line_to(cr, pageRect_.width - margin_, deviceY(cursorY_ - 6.0));
    cairo_stroke(cr);
    cairo_restore(cr);
    cursorY_ -= 18.0;
}

// The 310 cap applies to pages taller than about 738 points; a 480-point page allows 201.6.
double PDFDocumentRenderer::maximumImageHeight() const { return std::min(0.42 * pageRect_.height, 310.0); }

PixelSize PDFDocumentRenderer::imageFit() const {
    return {static_cast<int>(std::ceil(usableWidth() * imagePixelsPerPoint)), static_cast<int>(std::ceil(maximumImageHeight() * imagePixelsPerPoint))};
}

void PDFDocumentRenderer::drawImage(const ReportImage& image) {
    checkStop();
    const double maximumHeight = maximumImageHeight();
    // Uses the stored size, so decoding to fewer pixels does not change the box. The lower bound
    // of 1 avoids a division by zero.
    const double aspect = image.pixelWidth() / std::max(static_cast<double>(image.pixelHeight()), 1.0);
    const double heightAtFullWidth = usableWidth() / aspect;
    // With 516 points of usable width and a 310 limit, a 1920 × 1080 picture takes the full width
    // at 290.25 high, while a square one is held to 310 × 310 and centred.
    const bool limitedByHeight = maximumHeight < heightAtFullWidth;
    const double drawnHeight = limitedByHeight ? maximumHeight : heightAtFullWidth;
    const double drawnWidth = limitedByHeight ? maximumHeight * aspect : usableWidth();
    const double needed = drawnHeight + 10.0;
    if (spaceLeft() < needed) startPage();

    const double x = margin_ + (usableWidth() - drawnWidth) * 0.5;
    const double top = deviceY(cursorY_);  // the image's top edge in cairo's axis
    cairo_t* cr = context_.get();
    cairo_save(cr);
    // This backing shows through transparent pixels and reaches one point beyond the picture on
    // each side.
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
    cairo_rectangle(cr, x - 1.0, top - 1.0, drawnWidth + 2.0, drawnHeight + 2.0);
    cairo_fill(cr);

    // An inner save confines the clip and scale to the picture; otherwise the border's width would
    // be scaled too.
    cairo_save(cr);
    cairo_rectangle(cr, x, top, drawnWidth, drawnHeight);
    cairo_clip(cr);
    cairo_translate(cr, x, top);
    // The decoded pixels may be fewer than the stored ones (see imageFit()).
    cairo_scale(cr, drawnWidth / cairo_image_surface_get_width(image.surface()),
                drawnHeight / cairo_image_surface_get_height(image.surface()));
    // Set after the scaling, since cairo fixes a source to the transformation in force at that
    // moment. The filter belongs to this source and so has to follow it.
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    cairo_restore(cr);

    cairo_set_line_width(cr, 0.5);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_rectangle(cr, x, top, drawnWidth, drawnHeight);
    cairo_stroke(cr);
    cairo_restore(cr);
    cursorY_ -= needed;
}

}  // namespace zentavo::meeting
