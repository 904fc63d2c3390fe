/*
 * Checks that TextLineBreaker, which lays a text out in windows, reports the lines that a single
 * pango layout of the whole text would give. Both routes use layouts set up alike and turn each
 * line into the same plain record, so the results compare as vectors. Further tests cover ending
 * the visit early, and the changes made to the text before layout: long runs of marks are cut and
 * unreadable bytes replaced.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Graphics/TextLineBreaker.h"

namespace zentavo::platform {

namespace text_line_breaker_tests {
namespace {

// A copy of what matters in a line, in pango units. It holds no pointer into the layout, because
// pango's lines do not outlast a change of the layout's text.
struct LaidOutLine {
    std::string text;
    int x, height, baseline;
    PangoDirection direction;
    // Comparing all the members lets whole vectors of lines be checked with one EXPECT_EQ.
    bool operator==(const LaidOutLine&) const = default;
};

// GoogleTest prints a failing line through this. The text is cut to 40 bytes, which may split a
// character, while the full size is still given.
std::ostream& operator<<(std::ostream& out, const LaidOutLine& line) {
    return out << '"' << line.text.substr(0, 40) << "\" (" << line.text.size() << " bytes) x " << line.x << " height " << line.height
               << " baseline " << line.baseline << " direction " << line.direction;
}

LaidOutLine laidOut(PangoLayoutLine* line, int x, int height, int baseline) {
    // The start index counts bytes in the text of the line's own layout, which for the breaker may
    // be just one window. Reading from that layout, not from the caller's string, keeps the index
    // valid and shows the text as it was really laid out.
    return {std::string(pango_layout_get_text(line->layout) + line->start_index, static_cast<std::size_t>(line->length)), x, height,
            baseline, pango_layout_line_get_resolved_direction(line)};
}

// A layout set up as the report's: points as units, unrounded glyph positions, word wrap
// falling back to characters.
struct Layout {
    // The single pixel is never drawn on; cairo merely needs a surface to make a context. Each of
    // the three members is built from the one before it, so their order must stay, and they are
    // released in reverse.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1),
                                                                                cairo_surface_destroy};
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context{cairo_create(surface.get()), cairo_destroy};
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout{pango_cairo_create_layout(context.get()), g_object_unref};

    Layout(const char* font, double size, double width) {
        PangoContext* pangoContext = pango_layout_get_context(layout.get());
        pango_cairo_context_set_resolution(pangoContext, 72.0);
        pango_context_set_round_glyph_positions(pangoContext, FALSE);
        // The layout exists before its context is changed, so it has to be told to drop anything
        // worked out earlier.
        pango_layout_context_changed(layout.get());
        PangoFontDescription* description = pango_font_description_from_string(font);
        // The font string gives family and weight only; the size is set here, in units of 1/1024
        // point.
        pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
        pango_layout_set_font_description(layout.get(), description);
        pango_font_description_free(description);
        pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
};

std::vector<LaidOutLine> linesOfOneLayout(const std::string& text, const char* font, double size, double width) {
    Layout whole(font, size, width);
    pango_layout_set_text(whole.layout.get(), text.data(), static_cast<int>(text.size()));
    std::vector<LaidOutLine> lines;
    PangoLayoutIter* iter = pango_layout_get_iter(whole.layout.get());
    // The iterator starts on the first line, and a layout has at least one line even without text,
    // so the body runs before the first step forward.
    do {
        PangoRectangle logical{};
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        // The iterator gives the baseline from the top of the whole layout. Taking off the line's
        // top makes it relative to the line: a top of 40 and a baseline of 52 give 12. A window
        // has a different origin, so only the relative value can be compared.
        lines.push_back(laidOut(pango_layout_iter_get_line_readonly(iter), logical.x, logical.height,
                                pango_layout_iter_get_baseline(iter) - logical.y));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return lines;
}

std::vector<LaidOutLine> linesOfBreaker(const std::string& text, const char* font, double size, double width) {
    Layout windowed(font, size, width);
    std::vector<LaidOutLine> lines;
    TextLineBreaker(windowed.layout.get()).forEachLine(text, [&](const TextLineBreaker::Line& line) {
        // The line is copied inside the visit because the breaker's layout is given new text as it
        // moves on. Returning true asks for the next line.
        lines.push_back(laidOut(line.line, line.x, line.height, line.baseline));
        return true;
    });
    return lines;
}

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// Every seventh number gets the longer word, and from shifts the pattern so that paragraphs
// differ: words(3, 5) is "word5 word6 considerably7".
std::string words(int count, int from = 0) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += (i > from ? " " : "") + std::string(i % 7 == 0 ? "considerably" : "word") + std::to_string(i);
    return text;
}

// Texts that span many windows give the lines one layout of the whole text gives: the same
// breaks, positions and paragraph directions.
TEST(TextLineBreaker, GivesTheLinesOfOneLayoutOfTheWholeText) {
    const std::string hebrew = "שלום עולם זה טקסט ארוך מימין לשמאל ";
    struct Row {
        const char* name;
        std::string text;
        const char* font;
        double size;
        double width;
    };
    const std::vector<Row> rows{
        {"words", words(3000), "Helvetica", 10.5, 516},
        {"words in a large face", words(1500), "Helvetica Bold", 27, 516},
        {"paragraph breaks of every kind",
         repeated(words(40) + "\n" + words(3) + "\r\n\r\n" + words(25, 9) + "\r" + words(60, 3) + "\xE2\x80\xA9" + "\n", 30) + "end\n",
         "Helvetica", 10.5, 300},
        {"a long word among words", words(200) + " " + repeated("abcdefghij", 500) + " " + words(200, 5), "Helvetica Bold", 27, 516},
        {"a long word at the start and the end", repeated("0123456789", 300) + " " + words(100) + " " + repeated("xyz", 900),
         "Helvetica", 9, 272},
        {"right to left with left to right words",
         repeated(hebrew + "with English words " + hebrew, 40) + "\n" + repeated("English " + hebrew + "words ", 60), "Helvetica", 10.5,
         516},
        {"paragraphs without strong characters after right to left ones",
         repeated(hebrew + "\n" + repeated("12 345, 678. ", 200) + "\n" + repeated("(1) ", 150) + "\n", 3) +
             repeated("42 ", 500) + hebrew + "\n" + words(300),
         "Helvetica", 10.5, 516},
        {"marks, symbols and emoji", repeated("e\xCC\x81t\xC3\xA9 \xF0\x9F\x98\x80 na\xC3\xAFve caf\xC3\xA9\xE2\x80\x94x ", 400),
         "Helvetica", 10.5, 400},
        {"lines longer than the smallest window", words(3000), "Helvetica", 9, 6000},
    };
    for (const Row& row : rows) {
        const auto expected = linesOfOneLayout(row.text, row.font, row.size, row.width);
        // More than 20 lines must come from the reference, or the row would be too short to test
        // anything.
        ASSERT_GT(expected.size(), 20u) << row.name;
        EXPECT_EQ(linesOfBreaker(row.text, row.font, row.size, row.width), expected) << row.name;
    }
}

TEST(TextLineBreaker, StopsWhenTheVisitSaysSo) {
    Layout layout("Helvetica", 10.5, 200);
    int visits = 0;
    // The first two visits return true and the third returns false, so a count of exactly 3 shows
    // that no line follows the refusal.
    TextLineBreaker(layout.layout.get()).forEachLine(words(2000), [&](const TextLineBreaker::Line&) { return ++visits < 3; });
    EXPECT_EQ(visits, 3);
}

// Joins the lines without a separator, so a text of one paragraph comes back whole wherever it was
// broken.
std::string textOfLines(const std::vector<LaidOutLine>& lines) {
    std::string text;
    for (const LaidOutLine& line : lines) text += line.text;
    return text;
}

// A character carries at most 30 marks in a row (zero-width characters among them count):
// "a" and 100,000 accents, which shaping would take minutes over, is laid out as "a" and 30.
// Bytes pango cannot read are laid out as U+FFFD rather than ending or shifting the text.
TEST(TextLineBreaker, LaysOutAtMostThirtyMarksInARowAndReplacesWhatIsNotText) {
    const std::string acute = "\xCC\x81";
    const std::string zeroWidthSpace = "\xE2\x80\x8B";
    const std::string replacement = "\xEF\xBF\xBD";
    struct Row {
        const char* name;
        std::string text;
        std::string laidOut;
    };
    // In the third row 15 pairs of accent and zero-width space make the 30 marks that are kept. In
    // the second the count starts again at each letter, so nothing is dropped. The last row gives
    // its length, 13, because a string built from the literal alone would end at the NUL.
    const std::vector<Row> rows{
        {"a and 100,000 accents", "a" + repeated(acute, 100'000) + " b", "a" + repeated(acute, 30) + " b"},
        {"thirty accents on each of two letters", repeated("e" + repeated(acute, 30), 2), repeated("e" + repeated(acute, 30), 2)},
        {"accents between zero-width spaces", "a" + repeated(acute + zeroWidthSpace, 5000) + "c",
         "a" + repeated(acute + zeroWidthSpace, 15) + "c"},
        {"a NUL and a byte that is no UTF-8", std::string("one\0two\xFFthree", 13), "one" + replacement + "two" + replacement + "three"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(textOfLines(linesOfBreaker(row.text, "Helvetica", 10.5, 300)), row.laidOut) << row.name;
    }
}

}  // namespace
}  // namespace text_line_breaker_tests

}  // namespace zentavo::platform
