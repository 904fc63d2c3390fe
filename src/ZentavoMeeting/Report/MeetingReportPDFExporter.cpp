#include "ZentavoMeeting/Report/MeetingReportPDFExporter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>

#include "Foundation/Formatting/DateFormatting.h"
#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Report/PDFDocumentRenderer.h"
#include "ZentavoMeeting/Report/ReportImage.h"

namespace zentavo::meeting {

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

MeetingReportPDFConfiguration MeetingReportPDFConfiguration::decode(const json::Decoder& decoder) {
    MeetingReportPDFConfiguration configuration;
    configuration.pageWidthPoints = decoder.decode<double>("pageWidthPoints");
    configuration.pageHeightPoints = decoder.decode<double>("pageHeightPoints");
    configuration.marginPoints = decoder.decode<double>("marginPoints");
    configuration.creator = decoder.decode<std::string>("creator");
    return configuration;
}

std::string MeetingReportPDFError::message() const {
    switch (case_) {
        case Case::invalidImage: return "Approved visual '" + payload_ + "' is not a supported image.";
        case Case::assetResolution: return payload_;
        case Case::invalidConfiguration: return "PDF page configuration is invalid.";
        case Case::contextCreationFailed: return "A PDF graphics context could not be created.";
        case Case::emptyDocument: return "The PDF exporter produced no data.";
    }
    return {};
}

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

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

cairo_status_t appendToBuffer(void* closure, const unsigned char* data, unsigned int length) {
    auto* buffer = static_cast<std::vector<std::uint8_t>*>(closure);
    buffer->insert(buffer->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::string rangeText(const MediaTimeRange& range) {
    return MeetingReportPDFExporter::durationText(range.start()) + "–" + MeetingReportPDFExporter::durationText(range.end());
}

void drawList(const std::vector<MeetingInsight>& insights, const std::string& heading, PDFDocumentRenderer& renderer) {
    if (insights.empty()) return;
    renderer.drawText(heading, Style::sectionHeading);
    for (const auto& insight : insights) renderer.drawText("• " + insight.text, Style::bodyText);
}

void drawActionList(const std::vector<MeetingActionItem>& items, const std::string& heading, PDFDocumentRenderer& renderer) {
    if (items.empty()) return;
    renderer.drawText(heading, Style::sectionHeading);
    for (const auto& item : items) renderer.drawText(MeetingReportPDFExporter::actionLine(item), Style::bodyText);
}

void drawLists(const std::vector<MeetingInsight>& decisions, const std::vector<MeetingActionItem>& actionItems,
               const std::vector<MeetingInsight>& openQuestions, PDFDocumentRenderer& renderer) {
    drawList(decisions, "Decisions", renderer);
    drawActionList(actionItems, "Action Items", renderer);
    drawList(openQuestions, "Open Questions", renderer);
}

void drawVisual(const ReportVisual& visual, const ReportAssetDataResolving& resolver, PDFDocumentRenderer& renderer) {
    const bool isClip = visual.kind == VisualCandidateKind::clip;
    const std::optional<MeetingAssetReference> imageAsset = isClip ? visual.thumbnailAsset : std::optional(visual.asset);
    if (!imageAsset) throw MeetingReportPDFError::invalidImage(visual.candidateID);

    std::vector<std::uint8_t> bytes;
    try {
        bytes = resolver.data(*imageAsset);
    } catch (const CancellationError&) {
        throw;
    } catch (const Error& error) {
        throw MeetingReportPDFError::assetResolution(error.message());
    } catch (const std::exception& error) {
        throw MeetingReportPDFError::assetResolution(error.what());
    }
    const std::optional<ReportImage> image = ReportImage::decode(bytes);
    if (!image) throw MeetingReportPDFError::invalidImage(visual.candidateID);
    renderer.drawImage(*image);

    std::string caption;
    if (isClip) {
        if (!visual.clipRange) throw MeetingReportPDFError::invalidImage(visual.candidateID);
        caption = "Video clip • " + rangeText(*visual.clipRange) + " • " + visual.asset.relativePath();
    } else {
        caption = "Screenshot • " + MeetingReportPDFExporter::durationText(visual.frameTimestamp.value_or(MediaTimestamp::zero()));
    }
    if (visual.caption) caption += "\n" + *visual.caption;
    renderer.drawText(caption, Style::imageCaption);
}

void drawEvidence(const std::vector<ReportEvidenceCitation>& evidence, PDFDocumentRenderer& renderer) {
    if (evidence.empty()) return;
    renderer.drawText("Supporting Evidence", Style::sectionHeading);
    for (const auto& citation : evidence) {
        std::string line = "• [" + rangeText(citation.timeRange) + "] ";
        if (citation.speakerName) line += *citation.speakerName + ": ";
        line += citation.excerpt;
        renderer.drawText(line, Style::evidenceLine);
    }
}

}  // namespace

std::vector<std::uint8_t> MeetingReportPDFExporter::exportPDF(const MeetingReportDocument& document,
                                                              const ReportAssetDataResolving& assetResolver,
                                                              const std::stop_token& stop) const {
    if (!configuration_.isValid()) throw MeetingReportPDFError::invalidConfiguration();

    // The buffer is declared before the surface so the surface, which writes into it until it is
    // finished or destroyed, never outlives it.
    std::vector<std::uint8_t> buffer;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_pdf_surface_create_for_stream(
        appendToBuffer, &buffer, configuration_.pageWidthPoints, configuration_.pageHeightPoints));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw MeetingReportPDFError::contextCreationFailed();
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, configuration_.creator.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, document.title.c_str());
    cairo_t* context = cairo_create(surface.get());
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(context);
        throw MeetingReportPDFError::contextCreationFailed();
    }

    {
        PDFDocumentRenderer renderer(context, PageRect{configuration_.pageWidthPoints, configuration_.pageHeightPoints},
                                     configuration_.marginPoints, stop);
        renderer.startPage();

        renderer.drawText(document.title, Style::documentTitle);
        renderer.drawText("AI Meeting Report", Style::subtitle);
        renderer.drawText("Recorded " + iso8601String(document.recordedAt) + "  •  " + durationText(document.recordingDuration),
                          Style::metadataLine);
        renderer.drawRule();
        renderer.drawText("Executive Summary", Style::sectionHeading);
        renderer.drawText(document.executiveSummary, Style::bodyText);
        drawLists(document.decisions, document.actionItems, document.openQuestions, renderer);

        int position = 0;
        for (const ReportTopicSection& section : document.topics) {
            position += 1;
            renderer.startPage();
            renderer.drawText(std::to_string(position) + ". " + section.title, Style::topicTitle);
            renderer.drawText(rangeText(section.timeRange), Style::metadataLine);
            renderer.drawText(section.summary, Style::bodyText);
            if (section.visual) drawVisual(*section.visual, assetResolver, renderer);
            drawLists(section.decisions, section.actionItems, section.openQuestions, renderer);
            drawEvidence(section.evidence, renderer);
        }
        renderer.finish();
    }
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw MeetingReportPDFError::contextCreationFailed();
    surface.reset();
    if (buffer.empty()) throw MeetingReportPDFError::emptyDocument();
    return buffer;
}

}  // namespace zentavo::meeting
