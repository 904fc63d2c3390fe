/*
 * Writes a report document as a PDF held in memory. One template walks the document and makes
 * drawing calls on whatever page object it is given, and it is run twice: first on a counter that
 * adds up what the texts would cost, then on the real pages. An oversized text is thus refused
 * before Cairo is set up. Pictures are read through the resolver while drawing and have their own
 * running limit. Cairo hands its output to a callback that appends it to a byte buffer, which is
 * complete only after the surface has been destroyed.
 */
#include "ZentavoMeeting/Report/MeetingReportPDFExporter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Foundation/Formatting/DateFormatting.h"
#include "Foundation/Json/Json.h"
#include "Platform/Crypto/Sha256.h"
#include "ZentavoMeeting/Report/PDFDocumentRenderer.h"
#include "ZentavoMeeting/Report/ReportImage.h"

namespace zentavo::meeting {

// The margins must leave some width and height over, and the comparison is strict: a width of 320
// with a margin of 160 leaves 0 points and is invalid, while a margin of 24 leaves 272.
bool MeetingReportPDFConfiguration::isValid() const {
    // Written so that NaN fails every comparison and therefore the test.
    return pageWidthPoints >= 320 && pageHeightPoints >= 480 && marginPoints >= 24 && pageWidthPoints > marginPoints * 2 &&
           pageHeightPoints > marginPoints * 2;
}

void MeetingReportPDFConfiguration::encode(json::Encoder& encoder) const {
    encoder.encode("pageWidthPoints", pageWidthPoints);
    encoder.encode("pageHeightPoints", pageHeightPoints);
    encoder.encode("marginPoints", marginPoints);
    encoder.encode("creator", creator);
}

// Reads the values without judging them; exportPDF calls isValid before it uses them.
MeetingReportPDFConfiguration MeetingReportPDFConfiguration::decode(const json::Decoder& decoder) {
    MeetingReportPDFConfiguration configuration;
    configuration.pageWidthPoints = decoder.decode<double>("pageWidthPoints");
    configuration.pageHeightPoints = decoder.decode<double>("pageHeightPoints");
    configuration.marginPoints = decoder.decode<double>("marginPoints");
    configuration.creator = decoder.decode<std::string>("creator");
    return configuration;
}

// The payload is used in two ways: for invalidImage it is the candidate's identifier, put into a
// sentence, and for assetResolution and reportTooLarge it is already the whole message.
std::string MeetingReportPDFError::message() const {
    switch (case_) {
        case Case::invalidImage: return "Approved visual '" + payload_ + "' is not a supported image.";
        case Case::assetResolution: return payload_;
        case Case::invalidConfiguration: return "PDF page configuration is invalid.";
        case Case::contextCreationFailed: return "A PDF graphics context could not be created.";
        case Case::emptyDocument: return "The PDF exporter produced no data.";
        case Case::reportTooLarge: return payload_;
    }
    return {};
}

// Gives h:mm:ss from one hour up and m:ss below, dropping fractions of a second. 3,725,000 ms is
// 3725 s and gives 1:02:05; 65,900 ms gives 1:05; 3,599,999 ms still gives 59:59.
std::string MeetingReportPDFExporter::durationText(MediaTimestamp timestamp) {
    const std::int64_t milliseconds = timestamp.milliseconds();
    const std::int64_t totalSeconds = milliseconds / 1000;
    const std::int64_t hours = milliseconds / 3'600'000;
    const std::int64_t minutes = (totalSeconds % 3600) / 60;
    const std::int64_t seconds = totalSeconds % 60;
    char buffer[64];
    if (milliseconds >= 3'600'000) {
        std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64 ":%02" PRId64, hours, minutes, seconds);
    } else {
        std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64, minutes, seconds);
    }
    return buffer;
}

// An owner or due date that is missing or empty leaves no trace, and the brackets appear only if
// one of them is there. "Send notes" with owner "Legal" and due "Friday" gives "• Send notes
// (Owner: Legal, Due: Friday)".
std::string MeetingReportPDFExporter::actionLine(const MeetingActionItem& item) {
    std::string additions;
    const auto add = [&additions](const std::string& text) {
        if (!additions.empty()) additions += ", ";
        additions += text;
    };
    if (item.owner && !item.owner->empty()) add("Owner: " + *item.owner);
    if (item.dueDateText && !item.dueDateText->empty()) add("Due: " + *item.dueDateText);
    std::string line = "• " + item.text;
    if (!additions.empty()) line += " (" + additions + ")";
    return line;
}

namespace {

using Style = PDFDocumentRenderer::TextStyle;

// Lets unique_ptr release the surface, so an exception during drawing does not leak it.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

// Cairo's stream callback, called with successive pieces of the PDF. The closure is the address of
// exportPDF's buffer, which must stay where it is while the surface can still write.
cairo_status_t appendToBuffer(void* closure, const unsigned char* data, unsigned int length) {
    auto* buffer = static_cast<std::vector<std::uint8_t>*>(closure);
    buffer->insert(buffer->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::string rangeText(const MediaTimeRange& range) {
    return MeetingReportPDFExporter::durationText(range.start()) + "–" + MeetingReportPDFExporter::durationText(range.end());
}

// The caption under a topic's picture; nullopt for a clip without its time range.
std::optional<std::string> visualCaption(const ReportVisual& visual) {
    std::string caption;
    if (visual.kind == VisualCandidateKind::clip) {
        // The two users of this function treat the missing range differently: the cost count skips
        // the caption, and the drawing pass throws invalidImage.
        if (!visual.clipRange) return std::nullopt;
        caption = "Video clip • " + rangeText(*visual.clipRange) + " • " + visual.asset.relativePath();
    } else {
        // A screenshot without a timestamp is captioned with 0:00.
        caption = "Screenshot • " + MeetingReportPDFExporter::durationText(visual.frameTimestamp.value_or(MediaTimestamp::zero()));
    }
    if (visual.caption) caption += "\n" + *visual.caption;
    return caption;
}

// The report as a sequence of drawing calls, made on `pages`: the PDF's renderer, or the count
// of what it would cost.
template <class Pages>
void layOutReport(const MeetingReportDocument& document, Pages& pages) {
    // An empty list draws no heading either, so a report has no bare "Decisions" or "Open
    // Questions" line.
    const auto drawList = [&pages](const std::vector<MeetingInsight>& insights, const std::string& heading) {
        if (insights.empty()) return;
        pages.drawText(heading, Style::sectionHeading);
        for (const auto& insight : insights) pages.drawText("• " + insight.text, Style::bodyText);
    };
    // Used for the meeting-wide lists and again for each topic, so both show the same three
    // headings in the same order. Action items have their own branch because their line is built
    // by actionLine.
    const auto drawLists = [&](const std::vector<MeetingInsight>& decisions, const std::vector<MeetingActionItem>& actionItems,
                               const std::vector<MeetingInsight>& openQuestions) {
        drawList(decisions, "Decisions");
        if (!actionItems.empty()) {
            pages.drawText("Action Items", Style::sectionHeading);
            for (const auto& item : actionItems) pages.drawText(MeetingReportPDFExporter::actionLine(item), Style::bodyText);
        }
        drawList(openQuestions, "Open Questions");
    };

    // Everything up to the topic loop belongs to the first page's part, position 0 in the cost
    // count, even if it flows over several pages.
    pages.drawText(document.title, Style::documentTitle);
    pages.drawText("AI Meeting Report", Style::subtitle);
    pages.drawText("Recorded " + iso8601String(document.recordedAt) + "  •  " +
                       MeetingReportPDFExporter::durationText(document.recordingDuration),
                   Style::metadataLine);
    pages.drawRule();
    pages.drawText("Executive Summary", Style::sectionHeading);
    pages.drawText(document.executiveSummary, Style::bodyText);
    drawLists(document.decisions, document.actionItems, document.openQuestions);

    // Topics are numbered from 1, which leaves 0 for the part before them; LayoutCost and partName
    // depend on this.
    int position = 0;
    for (const ReportTopicSection& section : document.topics) {
        position += 1;
        // Must come before the topic's first text: it starts the new page when drawing and moves
        // the count to the topic's part when counting.
        pages.startTopic(position, section);
        pages.drawText(std::to_string(position) + ". " + section.title, Style::topicTitle);
        pages.drawText(rangeText(section.timeRange), Style::metadataLine);
        pages.drawText(section.summary, Style::bodyText);
        if (section.visual) pages.drawVisual(*section.visual);
        drawLists(section.decisions, section.actionItems, section.openQuestions);
        if (!section.evidence.empty()) {
            pages.drawText("Supporting Evidence", Style::sectionHeading);
            for (const auto& citation : section.evidence) {
                std::string line = "• [" + rangeText(citation.timeRange) + "] ";
                // Without a known speaker the excerpt follows the time range directly, with no
                // placeholder.
                if (citation.speakerName) line += *citation.speakerName + ": ";
                line += citation.excerpt;
                pages.drawText(line, Style::evidenceLine);
            }
        }
    }
}

// A name for the report's part at `position` (0: the first page) in a message, kept short.
std::string partName(const MeetingReportDocument& document, int position) {
    // Returned before the title lookup, since position - 1 would be no valid topic index for 0.
    if (position == 0) return "the first page (title, summary and meeting-wide lists)";
    std::string title = document.topics[static_cast<std::size_t>(position - 1)].title;
    // The length is in bytes, not characters. UTF-8 continuation bytes have the top bits 10, so
    // the cut moves back while it points at one: for a three-byte character at bytes 59 to 61 it
    // moves from 60 to 59 and drops the whole character.
    if (title.size() > 60) {
        // Cut before a character, not inside one.
        std::size_t end = 60;
        while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
        title.resize(end);
        title += "…";
    }
    return "topic " + std::to_string(position) + " ('" + title + "')";
}

// Counts in decimal megabytes, so 2,500,000 bytes read "2.5 MB".
std::string megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

// What laying out the report's texts costs, counted before anything is drawn (see
// MeetingReportPDFLimits::layoutBytes).
class LayoutCost {
public:
    // One slot for the first page and one per topic: a report with 3 topics has 4, numbered 0 to
    // 3, matching the positions that startTopic passes. The document is held by reference and has
    // to outlive this object.
    LayoutCost(const MeetingReportDocument& document, double limit)
        : document_(document), limit_(limit), parts_(document.topics.size() + 1, 0.0) {}

    void drawText(const std::string& text, Style style) {
        if (text.empty()) return;
        // Bytes plus a fixed share per text, scaled by the style's font size relative to body
        // text. 744 bytes of body text cost 744 + 256 = 1000; in a style twice as large they would
        // cost 2000.
        const double cost = (static_cast<double>(text.size()) + textSetupBytes) * PDFDocumentRenderer::metrics(style).size /
                            PDFDocumentRenderer::metrics(Style::bodyText).size;
        parts_[static_cast<std::size_t>(position_)] += cost;
        total_ += cost;
    }
    void drawRule() {}
    void startTopic(int position, const ReportTopicSection&) { position_ = position; }
    // Counts the caption's text alone. The picture's cost is not known until its file is read, so
    // RenderedPages limits that separately.
    void drawVisual(const ReportVisual& visual) {
        if (const auto caption = visualCaption(visual)) drawText(*caption, Style::imageCaption);
    }

    // Throws reportTooLarge when the texts cost more than the limit, naming the part that
    // costs the most.
    void check() const {
        // A total equal to the limit still passes.
        if (total_ <= limit_) return;
        // The index of the largest slot is also its position, which is what partName expects. If
        // two parts tie, the earlier one is named.
        const auto largest = std::max_element(parts_.begin(), parts_.end());
        const int position = static_cast<int>(largest - parts_.begin());
        throw MeetingReportPDFError::reportTooLarge("The report is too long to write as a PDF: its texts come to " + megabytes(total_) +
                                                    ", more than the " + megabytes(limit_) + " a report can lay out; " +
                                                    partName(document_, position) + " holds " + megabytes(*largest) + " of them.");
    }

    // Charged once per text, so that many short lines do not count as almost free: 1000 body lines
    // of 4 bytes come to 260,000 and not 4,000.
    static constexpr double textSetupBytes = 256;

private:
    const MeetingReportDocument& document_;
    double limit_;
    std::vector<double> parts_;  // by part: the first page, then each topic
    int position_ = 0;
    double total_ = 0;
};

// Draws the report on the renderer, reading each picture through the resolver. A picture that
// repeats (the same bytes) is decoded once while it is among the last few; pictures are decoded
// to what a page shows of them and, all together, up to MeetingReportPDFLimits::decodedBytes;
// a stop ends a picture's decoding between its rows.
class RenderedPages {
public:
    // The renderer and resolver are borrowed and must outlive this object.
    RenderedPages(PDFDocumentRenderer& renderer, const ReportAssetDataResolving& resolver, std::int64_t byteLimit,
                  std::stop_token stop)
        : renderer_(renderer), resolver_(resolver), byteLimit_(byteLimit), stop_(std::move(stop)) {}

    void drawText(const std::string& text, Style style) { renderer_.drawText(text, style); }
    void drawRule() { renderer_.drawRule(); }
    // Begins a new page for each topic; the first page is started by exportPDF before the walk
    // begins.
    void startTopic(int, const ReportTopicSection&) { renderer_.startPage(); }

    void drawVisual(const ReportVisual& visual) {
        const bool isClip = visual.kind == VisualCandidateKind::clip;
        // A clip is shown by its thumbnail, and its video file is not read here; the caption gives
        // the video's path instead. A clip lacking a thumbnail cannot be drawn and ends the
        // export.
        const std::optional<MeetingAssetReference> imageAsset = isClip ? visual.thumbnailAsset : std::optional(visual.asset);
        if (!imageAsset) throw MeetingReportPDFError::invalidImage(visual.candidateID);

        std::vector<std::uint8_t> bytes;
        // Cancellation has its own handler ahead of the general ones, so that a stop reaches the
        // caller as a stop and not as a failed asset. Other failures become assetResolution with
        // their text kept.
        try {
            bytes = resolver_.data(*imageAsset);
        } catch (const CancellationError&) {
            throw;
        } catch (const Error& error) {
            throw MeetingReportPDFError::assetResolution(error.message());
        } catch (const std::exception& error) {
            throw MeetingReportPDFError::assetResolution(error.what());
        }
        // The returned reference points into the cache and is used at once, before another call to
        // picture() could evict the entry.
        renderer_.drawImage(picture(visual, bytes));

        const std::optional<std::string> caption = visualCaption(visual);
        // Reached with the picture already on the page, but the exception discards the whole
        // buffer, so no partial PDF is returned.
        if (!caption) throw MeetingReportPDFError::invalidImage(visual.candidateID);
        renderer_.drawText(*caption, Style::imageCaption);
    }

private:
    const ReportImage& picture(const ReportVisual& visual, const std::vector<std::uint8_t>& bytes) {
        // The key is the content and not the path, so the same bytes under two names share one
        // decoded picture. A repeat is still read by the resolver; what it saves is the decoding
        // and its cost.
        const std::string key = platform::sha256Hex(bytes);
        if (const auto it = decoded_.find(key); it != decoded_.end()) return it->second;

        const std::optional<std::int64_t> cost = ReportImage::decodingCost(bytes);
        if (!cost) throw MeetingReportPDFError::invalidImage(visual.candidateID);
        // The sum is checked before decoding, so the picture that would pass the limit is not
        // decoded. Evicting a picture gives nothing back, and one decoded again is charged again:
        // under a limit of 100 MB, costs of 60 and then 50 come to 110 and the second is refused.
        decodedBytes_ += *cost;
        if (decodedBytes_ > byteLimit_) {
            throw MeetingReportPDFError::reportTooLarge("The report's pictures are too large to write as a PDF: with approved visual '" +
                                                        visual.candidateID.rawValue() + "' they come to more than " +
                                                        std::to_string(byteLimit_ / (1024 * 1024)) + " MB of rows to decode.");
        }
        std::optional<ReportImage> image = ReportImage::decode(bytes, renderer_.imageFit(), stop_);
        if (!image) throw MeetingReportPDFError::invalidImage(visual.candidateID);
        // The last pictures are kept: a report shows one picture again on the next topics more
        // often than far apart, and each held one is at most what a page shows.
        if (order_.size() >= picturesKept) {
            // The oldest decoded picture goes first, and a cache hit does not renew its place.
            // With 16 held, the 17th new one removes the first. The map entry is erased before the
            // queue drops the key, because front() is that key.
            decoded_.erase(order_.front());
            order_.pop_front();
        }
        order_.push_back(key);
        // An unordered_map keeps its elements in place when it grows, so the reference stays good
        // until this entry is erased.
        return decoded_.emplace(key, std::move(*image)).first->second;
    }

    static constexpr std::size_t picturesKept = 16;

    PDFDocumentRenderer& renderer_;
    const ReportAssetDataResolving& resolver_;
    std::int64_t byteLimit_;
    std::stop_token stop_;
    std::unordered_map<std::string, ReportImage> decoded_;  // by the SHA-256 of the file
    std::deque<std::string> order_;                         // the keys of decoded_, oldest first
    std::int64_t decodedBytes_ = 0;  // by the pictures decoded so far (see ReportImage::decodingCost)
};

}  // namespace

// The checks run from cheap to costly: page measurements, text cost, Cairo setup, then drawing
// with its picture limit. Any failure throws, and the local buffer goes with it.
std::vector<std::uint8_t> MeetingReportPDFExporter::exportPDF(const MeetingReportDocument& document,
                                                              const ReportAssetDataResolving& assetResolver,
                                                              const std::stop_token& stop) const {
    if (!configuration_.isValid()) throw MeetingReportPDFError::invalidConfiguration();
    // Refused before anything is drawn: text is laid out in time proportional to it, and a
    // bundle may hold far more than a reader could use.
    LayoutCost cost(document, limits_.layoutBytes);
    // The same walk as the drawing below, so whatever text is added to layOutReport is counted
    // without a change here.
    layOutReport(document, cost);
    cost.check();

    // The buffer is declared before the surface so the surface, which writes into it until it is
    // finished or destroyed, never outlives it.
    std::vector<std::uint8_t> buffer;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_pdf_surface_create_for_stream(
        appendToBuffer, &buffer, configuration_.pageWidthPoints, configuration_.pageHeightPoints));
    // Cairo returns a surface object in an error state instead of null, so its status has to be
    // asked before use.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw MeetingReportPDFError::contextCreationFailed();
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, configuration_.creator.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, document.title.c_str());
    cairo_t* context = cairo_create(surface.get());
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        // A failed context is an object as well and is released by hand here, before the throw;
        // the surface is released by its unique_ptr.
        cairo_destroy(context);
        throw MeetingReportPDFError::contextCreationFailed();
    }

    {
        // The inner block ends the lifetime of the pages and the renderer before the surface is
        // checked and destroyed.
        PDFDocumentRenderer renderer(context, PageRect{configuration_.pageWidthPoints, configuration_.pageHeightPoints},
                                     configuration_.marginPoints, stop);
        // The title and summary need an open page, and startTopic opens one for the topics alone.
        renderer.startPage();
        RenderedPages pages(renderer, assetResolver, limits_.decodedBytes, stop);
        layOutReport(document, pages);
        renderer.finish();
    }
    // Cairo's errors are sticky, so this one query also covers failures that occurred on the
    // surface during drawing.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw MeetingReportPDFError::contextCreationFailed();
    // Destroying the surface finishes it, and Cairo then writes the rest of the PDF through the
    // callback. Testing or returning the buffer before this would see an incomplete file.
    surface.reset();
    if (buffer.empty()) throw MeetingReportPDFError::emptyDocument();
    return buffer;
}

}  // namespace zentavo::meeting
