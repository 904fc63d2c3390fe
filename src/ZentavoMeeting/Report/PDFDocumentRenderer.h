#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "ZentavoMeeting/Report/ReportImage.h"

using cairo_t = struct _cairo;

namespace zentavo::meeting {

struct PageRect {
    double width = 0.0;
    double height = 0.0;
};

// The page-layout engine of the report PDF: a vertical cursor that moves from the top margin
// down to the bottom margin, wrapped text in eight fixed styles, rules and aspect-fitted images,
// each starting a new page by itself when the space left is too small. Positions are in PDF
// page coordinates (y grows upward); the conversion to cairo's downward axis happens only when
// drawing. Nothing here fails: text that cannot be placed is cut.
class PDFDocumentRenderer {
public:
    enum class TextStyle { documentTitle, subtitle, topicTitle, sectionHeading, bodyText, metadataLine, evidenceLine, imageCaption };

    struct StyleMetrics {
        const char* fontName;
        double size;
        double grey;
        double breakThreshold;
        double minimumFrameHeight;
        double spacingAfter;
    };
    [[nodiscard]] static const StyleMetrics& metrics(TextStyle style);

    // Takes ownership of `context`, which draws on a PDF surface of `pageRect`'s size. No page
    // is begun until startPage(). Once `stop` is triggered, every drawing call (and a text
    // between two of its lines) throws CancellationError.
    PDFDocumentRenderer(cairo_t* context, PageRect pageRect, double margin, std::stop_token stop = {});
    ~PDFDocumentRenderer();
    PDFDocumentRenderer(const PDFDocumentRenderer&) = delete;
    PDFDocumentRenderer& operator=(const PDFDocumentRenderer&) = delete;

    void startPage();
    void drawText(const std::string& text, TextStyle style);
    void drawRule();
    // Draws the picture aspect-fitted in the box its stored size gives it (see imageFit()).
    void drawImage(const ReportImage& image);
    // Pixels a picture needs for what a page shows of it: twice the points of the largest box an
    // image is drawn in (a printed page's and a dense screen's resolution). A picture decoded to
    // fit in it looks as the stored one does, at a fraction of its cost once it is larger.
    static constexpr double imagePixelsPerPoint = 2.0;
    [[nodiscard]] PixelSize imageFit() const;
    // Ends the open page, if any, and finishes the surface so every byte reaches its stream.
    void finish();

    [[nodiscard]] double cursorY() const { return cursorY_; }
    [[nodiscard]] bool pageIsOpen() const { return pageIsOpen_; }
    [[nodiscard]] int pagesStarted() const { return pagesStarted_; }

private:
    struct ContextDeleter {
        void operator()(cairo_t* context) const;
    };

    void checkStop() const;
    [[nodiscard]] double spaceLeft() const { return cursorY_ - margin_; }
    [[nodiscard]] double usableWidth() const { return pageRect_.width - 2.0 * margin_; }
    [[nodiscard]] double maximumImageHeight() const;
    // cairo's y for a page y.
    [[nodiscard]] double deviceY(double y) const { return pageRect_.height - y; }

    std::unique_ptr<cairo_t, ContextDeleter> context_;
    std::stop_token stop_;
    PageRect pageRect_;
    double margin_;
    double cursorY_;
    bool pageIsOpen_ = false;
    int pagesStarted_ = 0;
};

}  // namespace zentavo::meeting
