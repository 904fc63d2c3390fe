/*
 * Checks the drawing layer that places text, rules and images on pages. Tests read the cursor and
 * page count from the renderer while drawing, then call finish() and read the file back as text or
 * as pixels, since the PDF is complete only after that. Two directions meet here: cursorY() is
 * measured from the page's bottom edge and falls as content is added, while the rows of an InkBox
 * count down from the top.
 */
#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <sstream>

#include "ReportTestSupport.h"
#include "ZentavoMeeting/Report/PDFDocumentRenderer.h"

namespace zentavo::meeting {

namespace pdf_document_renderer_tests {
namespace {

using testing::TempFolder;
using Style = PDFDocumentRenderer::TextStyle;

// A renderer drawing into a PDF file of the folder; finish() completes the file.
struct RendererOnFile {
    // The order of the members matters: path is built from folder, and renderer, declared last, is
    // destroyed first, while the folder object still exists.
    TempFolder folder;
    std::filesystem::path path = folder.path() / "pages.pdf";
    std::unique_ptr<PDFDocumentRenderer> renderer;

    explicit RendererOnFile(PageRect page = {612, 792}, double margin = 48) {
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), page.width, page.height);
        // The new context is handed to the renderer and not destroyed here.
        renderer = std::make_unique<PDFDocumentRenderer>(cairo_create(surface), page, margin);
        cairo_surface_destroy(surface);  // the context keeps its own reference
    }
};

// Numbered words are all different, so a lost, repeated or swapped one shows up in a comparison.
std::string words(int count) {
    std::ostringstream text;
    for (int i = 0; i < count; ++i) text << (i ? " " : "") << "word" << i;
    return text.str();
}

// Splits at any white space, so the line and page breaks added by the layout do not count as
// differences.
std::vector<std::string> tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string token; in >> token;) result.push_back(token);
    return result;
}

// Bounding box of the non-white pixels of a page rendered at 72 dpi (one pixel per point).
struct InkBox {
    // Stays at -1 when the page is blank or its picture could not be read.
    int left = -1, top = -1, right = -1, bottom = -1;
};
InkBox inkOfPage(const std::filesystem::path& pdf, int page) {
    const auto prefix = pdf.parent_path() / ("page" + std::to_string(page));
    // With -singlefile pdftoppm adds no page number to the name, so the result is the prefix plus
    // ".png", as opened below.
    testing::run("pdftoppm -r 72 -png -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf.string() +
                 "' '" + prefix.string() + "'");
    cairo_surface_t* image = cairo_image_surface_create_from_png((prefix.string() + ".png").c_str());
    InkBox box;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        const int width = cairo_image_surface_get_width(image);
        const int height = cairo_image_surface_get_height(image);
        const int stride = cairo_image_surface_get_stride(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows are stride bytes apart, which may be more than width × 4, so y steps in
                // bytes and x in pixels.
                const auto* px = reinterpret_cast<const std::uint32_t*>(data + y * stride) + x;
                // The mask drops the top byte, which holds alpha or is unused, and compares the
                // colour alone.
                if ((*px & 0xffffff) == 0xffffff) continue;
                if (box.left < 0 || x < box.left) box.left = x;
                if (x > box.right) box.right = x;
                if (box.top < 0) box.top = y;
                box.bottom = y;
            }
        }
    }
    cairo_surface_destroy(image);
    return box;
}

TEST(PDFDocumentRenderer, StyleTableHoldsTheFixedMetrics) {
    const auto& title = PDFDocumentRenderer::metrics(Style::documentTitle);
    EXPECT_EQ(title.size, 27);
    EXPECT_DOUBLE_EQ(title.breakThreshold, 45.9);
    EXPECT_DOUBLE_EQ(PDFDocumentRenderer::metrics(Style::bodyText).minimumFrameHeight, 14.7);
    EXPECT_DOUBLE_EQ(PDFDocumentRenderer::metrics(Style::imageCaption).grey, 0.35);
    EXPECT_DOUBLE_EQ(PDFDocumentRenderer::metrics(Style::evidenceLine).breakThreshold, 16.15);
}

TEST(PDFDocumentRenderer, ALongTextFlowsOverPagesWithoutLosingOrRepeatingWords) {
    RendererOnFile file;
    auto& r = *file.renderer;
    r.startPage();
    EXPECT_DOUBLE_EQ(r.cursorY(), 744);
    const std::string text = words(2000);
    r.drawText(text, Style::bodyText);
    // How many pages the words need depends on the font's widths; at least three here.
    const int pages = r.pagesStarted();
    EXPECT_GE(pages, 3);
    // Even the last page has lost at least one minimum frame (14.7) and the spacing after body
    // text (7).
    EXPECT_LT(r.cursorY(), 744 - 14.7 - 7);
    EXPECT_GT(r.cursorY(), 48);
    r.finish();

    EXPECT_EQ(testing::pageCount(file.path), pages);
    // Equal token lists prove that no word was lost, repeated or moved at a page break.
    EXPECT_EQ(tokens(testing::run("pdftotext '" + file.path.string() + "' -")), tokens(text));
    // Every page but the last is filled down to the bottom margin (792 - 48 = 744 px from the top).
    for (int page = 1; page < pages; ++page) {
        const InkBox ink = inkOfPage(file.path, page);
        EXPECT_GT(ink.bottom, 744 - 20) << "page " << page;
        EXPECT_LE(ink.bottom, 744) << "page " << page;
        EXPECT_GE(ink.top, 46) << "page " << page;
    }
}

TEST(PDFDocumentRenderer, OneLineTakesAtLeastTheMinimumFrameAndTheSpacingAfter) {
    RendererOnFile file;
    auto& r = *file.renderer;
    r.startPage();
    r.drawText("Short", Style::metadataLine);
    // The frame takes at least 12.6 points and the spacing 9, so the cursor is at 722.4 or lower.
    EXPECT_LE(r.cursorY(), 744 - 12.6 - 9);
    EXPECT_GT(r.cursorY(), 744 - 40);
    const double before = r.cursorY();
    r.drawText("", Style::bodyText);
    // Empty text takes neither a frame nor the spacing after it.
    EXPECT_EQ(r.cursorY(), before);
}

TEST(PDFDocumentRenderer, BreaksBeforeTextWhenLessThanTheThresholdIsLeftAndRulesMoveToANewPage) {
    // 480 - 2 × 24.5 = 431 points of space; 23 rules leave 17, under a rule's 18 and a body
    // text's 17.85, though one line of body text would still fit.
    RendererOnFile file(PageRect{400, 480}, 24.5);
    auto& r = *file.renderer;
    r.startPage();
    for (int i = 0; i < 23; ++i) r.drawRule();
    EXPECT_EQ(r.pagesStarted(), 1);
    EXPECT_DOUBLE_EQ(r.cursorY() - 24.5, 17);
    r.drawText("One line", Style::bodyText);
    EXPECT_EQ(r.pagesStarted(), 2);

    RendererOnFile ruled(PageRect{400, 480}, 24.5);
    ruled.renderer->startPage();
    for (int i = 0; i < 24; ++i) ruled.renderer->drawRule();
    EXPECT_EQ(ruled.renderer->pagesStarted(), 2);
    // The 24th rule does not fit into the 17 points left, so it opens page 2 and takes its 18
    // points there: 480 - 24.5 - 18 = 437.5.
    EXPECT_DOUBLE_EQ(ruled.renderer->cursorY(), 480 - 24.5 - 18);
}

TEST(PDFDocumentRenderer, TextThatCannotShowOneLineOnAFreshPageStopsThere) {
    // Leaves 100 - 2 × 45 = 10 points of height, less than body text's minimum frame of 14.7.
    RendererOnFile file(PageRect{300, 100}, 45);
    auto& r = *file.renderer;
    r.startPage();
    r.drawText(words(50), Style::bodyText);
    // One new page is tried and then the text is given up; without that stop it would start page
    // after page. The cursor stays at the top, 100 - 45 = 55.
    EXPECT_EQ(r.pagesStarted(), 2);
    EXPECT_DOUBLE_EQ(r.cursorY(), 55);
    r.finish();
}

TEST(PDFDocumentRenderer, ImagesAreAspectFittedAndCentred) {
    struct Row {
        int width, height;
        int inkLeft, inkRight, inkTop, inkBottom;  // the image's box in points from the page's top left
        // The image's height plus 10 points of spacing: 129 + 10 = 139 and 310 + 10 = 320.
        double cursorDrop;
    };
    const std::vector<Row> rows{
        // Full text width: 516 × 129.
        {4000, 1000, 48, 564, 48, 177, 139},
        // Limited to 310 high, so 77.5 wide, centred: x from 267.25.
        {1000, 4000, 267, 345, 48, 358, 320},
    };
    for (const Row& row : rows) {
        RendererOnFile file;
        auto& r = *file.renderer;
        r.startPage();
        // Black pixels make the whole image count as ink against the white page.
        const auto image = ReportImage::decode(testing::pngBytes(row.width, row.height, 0, 0, 0));
        ASSERT_TRUE(image.has_value());
        r.drawImage(*image);
        EXPECT_DOUBLE_EQ(744 - r.cursorY(), row.cursorDrop);
        r.finish();
        const InkBox ink = inkOfPage(file.path, 1);
        // Two points of tolerance cover blended edge pixels and the fact that right and bottom
        // name the last inked pixel, not the edge after it.
        EXPECT_NEAR(ink.left, row.inkLeft, 2) << row.width;
        EXPECT_NEAR(ink.right, row.inkRight, 2) << row.width;
        EXPECT_NEAR(ink.top, row.inkTop, 2) << row.width;
        EXPECT_NEAR(ink.bottom, row.inkBottom, 2) << row.width;
    }
}

}  // namespace
}  // namespace pdf_document_renderer_tests

}  // namespace zentavo::meeting
