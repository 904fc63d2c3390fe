/*
 * Checks BitmapCanvas::drawTextBox against a reference and for the work it does. The reference
 * lays out the whole text with pango directly and draws it into a buffer of the same size, and the
 * two pictures must match byte for byte. The stop callback doubles as a probe: by counting how
 * often it is asked, the tests learn how many lines were reached.
 */
#include "Platform/Graphics/BitmapCanvas.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zentavo::platform {
namespace text_box_tests {
namespace {

const RgbaColor black{0, 0, 0, 1};
const RgbaColor clear{0, 0, 0, 0};

// Every fifth word is longer and each carries its number, so lines break at varying places:
// words(3) is "considerably0 word1 word2".
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i > 0 ? " " : "") + std::string(i % 5 == 0 ? "considerably" : "word") + std::to_string(i);
    return text;
}

// Counts by the alpha byte, since black ink and a cleared pixel have the same colour bytes. The
// buffer must therefore be filled with 0 before drawing.
int inkedPixels(const PixelBuffer& buffer) {
    int inked = 0;
    for (int y = 0; y < buffer.height(); ++y) {
        for (int x = 0; x < buffer.width(); ++x) inked += buffer.row(y)[static_cast<std::size_t>(x) * 4 + 3] != 0 ? 1 : 0;
    }
    return inked;
}

// The text box as one pango layout of the whole text draws it, on a context set up as the
// canvas sets up its own.
PixelBuffer drawnAsOneLayout(const std::string& text, const FontSpec& font, int width, int height, PangoAlignment alignment) {
    PixelBuffer buffer = PixelBuffer::allocate(width, height);
    buffer.fill(0);
    // The surface draws straight into the buffer's memory and does not own it, so the buffer must
    // outlive it.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create_for_data(buffer.mutableData(), CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(buffer.stride())),
        cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
    cairo_set_antialias(context.get(), CAIRO_ANTIALIAS_GOOD);
    // These options decide glyph shapes and advances, so they must match the canvas's or the byte
    // comparison fails. They are set before the layout is created because the layout takes them
    // from the cairo context at that point.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(pango_cairo_create_layout(context.get()), g_object_unref);
    pango_context_set_round_glyph_positions(pango_layout_get_context(layout.get()), FALSE);
    // A layout does not notice changes made to its context by itself; this call makes it drop what
    // it worked out under the old setting.
    pango_layout_context_changed(layout.get());
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.family.c_str());
    // An absolute size is in device units, here pixels, so no resolution in dots per inch enters
    // into it.
    pango_font_description_set_absolute_size(description, font.pixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), description);
    pango_font_description_free(description);
    // Lines break between words, and inside a word only when it is wider than the box, which the
    // row of 3000 letters relies on.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout.get(), width * PANGO_SCALE);
    pango_layout_set_alignment(layout.get(), alignment);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    cairo_rectangle(context.get(), 0, 0, width, height);
    cairo_clip(context.get());
    cairo_set_source_rgba(context.get(), 0, 0, 0, 1);
    cairo_move_to(context.get(), 0, 0);
    pango_cairo_show_layout(context.get(), layout.get());
    cairo_surface_flush(surface.get());
    return buffer;
}

// Laid out a few lines at a time, a text box looks exactly as one layout of the whole text
// draws it: the same breaks, places and alignment.
TEST(TextBox, LooksAsOneLayoutOfTheWholeTextDrawsIt) {
    const FontSpec font{"Sans", false, 14};
    struct Row {
        const char* name;
        std::string text;
        TextBoxAlignment alignment;
        PangoAlignment pango;
    };
    // The paragraph row includes an empty paragraph, which must take up its height without ink.
    // The long-word row must break within the word and then go on with ordinary words.
    const std::vector<Row> rows{
        {"words, left", words(400), TextBoxAlignment::left, PANGO_ALIGN_LEFT},
        {"words, centred", words(400), TextBoxAlignment::center, PANGO_ALIGN_CENTER},
        {"paragraphs, right", words(30) + "\n\n" + words(50) + "\n" + words(20), TextBoxAlignment::right, PANGO_ALIGN_RIGHT},
        {"a word wider than the box", words(3) + " " + std::string(3000, 'x') + " " + words(3), TextBoxAlignment::left,
         PANGO_ALIGN_LEFT},
    };
    for (const Row& row : rows) {
        PixelBuffer box = PixelBuffer::allocate(240, 400);
        box.fill(0);
        {
            BitmapCanvas canvas(box);
            canvas.drawTextBox(row.text, font, black, clear, 0, 0, 240, 400, row.alignment, 0);
        }
        const PixelBuffer expected = drawnAsOneLayout(row.text, font, 240, 400, row.pango);
        // Two blank pictures would also match, so the reference must first prove to hold text.
        ASSERT_GT(inkedPixels(expected), 1000) << row.name;
        int differing = 0;
        // Compares the 960 bytes of pixels in a row, not the stride, so padding can't count as a
        // difference. The result is the number of differing rows.
        for (int y = 0; y < box.height(); ++y) differing += std::memcmp(box.row(y), expected.row(y), 240 * 4) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0) << row.name;
    }
}

// Only the lines that show are laid out: 64 KB without a break in a box 100 pixels wide gives
// thousands of lines, of which the box shows six; each line drawn asks whether to stop.
TEST(TextBox, LaysOutOnlyTheLinesThatShow) {
    const std::string unbroken(64 * 1024, 'w');
    PixelBuffer box = PixelBuffer::allocate(100, 100);
    box.fill(0);
    int asked = 0;
    {
        BitmapCanvas canvas(box);
        // The limit of 1000 is a backstop: if lines beyond the box were drawn too, the callback
        // would end the work and the count would fail the bounds below.
        canvas.drawTextBox(unbroken, FontSpec{"Sans", false, 14}, black, clear, 0, 0, 100, 100, TextBoxAlignment::left, 0,
                           [&] { return ++asked > 1000; });
    }
    EXPECT_GE(asked, 5);
    EXPECT_LE(asked, 8);
    EXPECT_GT(inkedPixels(box), 500);
}

// The stop is asked between lines: answering true ends the drawing there.
TEST(TextBox, StopsWhenAsked) {
    const FontSpec font{"Sans", false, 14};
    // Answers true on the question after linesBeforeStop lines and returns the inked pixels with
    // the number of questions asked.
    const auto drawn = [&](int linesBeforeStop) {
        PixelBuffer box = PixelBuffer::allocate(200, 400);
        box.fill(0);
        int asked = 0;
        BitmapCanvas canvas(box);
        canvas.drawTextBox(words(300), font, black, clear, 0, 0, 200, 400, TextBoxAlignment::left, 0,
                           [&] { return ++asked > linesBeforeStop; });
        return std::pair(inkedPixels(box), asked);
    };
    // No ink after one question shows that the callback is asked before the first line, not after
    // it.
    EXPECT_EQ(drawn(0), std::pair(0, 1));
    const auto [twoLines, askedTwice] = drawn(2);
    const auto [allLines, askedForAll] = drawn(1000);
    // Two questions let a line through and the third stops, so three questions mean two lines
    // drawn.
    EXPECT_EQ(askedTwice, 3);
    EXPECT_GT(twoLines, 0);
    // The full box holds more than ten lines, so two of them must have less than a fifth of its
    // ink.
    EXPECT_LT(twoLines * 5, allLines);
    EXPECT_GT(askedForAll, 10);
}

}  // namespace
}  // namespace text_box_tests
}  // namespace zentavo::platform
