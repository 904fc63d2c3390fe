#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "Foundation/Error.h"
#include "Foundation/Json/Coding.h"
#include "ZentavoMeeting/Report/MeetingReportDocument.h"
#include "ZentavoMeeting/Report/ReportAssetDataResolving.h"

namespace zentavo::meeting {

struct MeetingReportPDFConfiguration {
    double pageWidthPoints = 0.0;
    double pageHeightPoints = 0.0;
    double marginPoints = 0.0;
    std::string creator;

    // At least 320 × 480 points with a margin of at least 24 that leaves room on both axes; a
    // value that is not a number fails.
    [[nodiscard]] bool isValid() const;

    friend bool operator==(const MeetingReportPDFConfiguration&, const MeetingReportPDFConfiguration&) = default;
    void encode(json::Encoder& encoder) const;
    static MeetingReportPDFConfiguration decode(const json::Decoder& decoder);
};

class MeetingReportPDFError final : public Error {
public:
    enum class Case { invalidImage, assetResolution, invalidConfiguration, contextCreationFailed, emptyDocument, reportTooLarge };

    static MeetingReportPDFError invalidImage(const VisualCandidateID& candidateID) {
        return MeetingReportPDFError(Case::invalidImage, candidateID.rawValue());
    }
    static MeetingReportPDFError assetResolution(std::string description) {
        return MeetingReportPDFError(Case::assetResolution, std::move(description));
    }
    static MeetingReportPDFError invalidConfiguration() { return MeetingReportPDFError(Case::invalidConfiguration, {}); }
    static MeetingReportPDFError contextCreationFailed() { return MeetingReportPDFError(Case::contextCreationFailed, {}); }
    static MeetingReportPDFError emptyDocument() { return MeetingReportPDFError(Case::emptyDocument, {}); }
    // More text or pictures than an export lays out within its time: the message says what.
    static MeetingReportPDFError reportTooLarge(std::string message) {
        return MeetingReportPDFError(Case::reportTooLarge, std::move(message));
    }

    [[nodiscard]] Case errorCase() const { return case_; }
    // The candidate identifier's text, the resolver's description or the message of
    // reportTooLarge; empty for the other cases.
    [[nodiscard]] const std::string& payload() const { return payload_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const MeetingReportPDFError& a, const MeetingReportPDFError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    MeetingReportPDFError(Case value, std::string payload) : case_(value), payload_(std::move(payload)) {}
    Case case_;
    std::string payload_;
};

// What one export may lay out and decode, so that any report is written, or refused, within a
// minute on one core of an ordinary machine.
struct MeetingReportPDFLimits {
    // The report's texts, in bytes, each text weighted by its style's size against the body
    // text's (a larger face fits fewer characters on a line, and laying out costs by the line)
    // and counted 256 bytes longer (what setting up one text costs). Counted before anything is
    // drawn. 8 MB are some 27 s for the dearest text (small, without a break opportunity:
    // 3.4 µs a byte), 8 s of ordinary words, about 1,300 pages.
    double layoutBytes = 8e6;
    // The pictures' stored rows, each distinct picture counted once, in the bytes a decoder
    // inflates and unfilters (see ReportImage::decodingCost): every stored row is decoded,
    // however small the picture is drawn: 3.2 ns a byte on an ordinary machine alone (4.5-5.6 ns
    // on a busy one), alike for 8 and 16 bits, grey or RGBA. 4 GiB are some 14 s: 63 grey
    // pictures of the largest size, or 7 such of 16-bit RGBA.
    std::int64_t decodedBytes = 4LL << 30;
};

// Renders a composed report as PDF bytes: a first page with the meeting-wide content, then one
// page (or more) per topic. Pictures come only through the resolver, so each is a verified
// bundle asset. Writes nothing to disk; separate exports may run at once on different threads.
class MeetingReportPDFExporter {
public:
    explicit MeetingReportPDFExporter(MeetingReportPDFConfiguration configuration, MeetingReportPDFLimits limits = {})
        : configuration_(std::move(configuration)), limits_(limits) {}

    [[nodiscard]] const MeetingReportPDFConfiguration& configuration() const { return configuration_; }

    // Throws MeetingReportPDFError; a failure leaves no partial bytes behind. A report whose
    // texts or pictures would take longer than an export may is refused with reportTooLarge
    // (its texts before anything is drawn). A triggered `stop` ends the export within a line
    // of text or one picture with CancellationError.
    [[nodiscard]] std::vector<std::uint8_t> exportPDF(const MeetingReportDocument& document,
                                                      const ReportAssetDataResolving& assetResolver,
                                                      const std::stop_token& stop = {}) const;

    // "m:ss" below one hour, "h:mm:ss" from one hour on; hours are not limited to 24.
    [[nodiscard]] static std::string durationText(MediaTimestamp timestamp);
    // "• text (Owner: o, Due: d)", leaving out empty additions and the parentheses without any.
    [[nodiscard]] static std::string actionLine(const MeetingActionItem& item);

private:
    MeetingReportPDFConfiguration configuration_;
    MeetingReportPDFLimits limits_;
};

}  // namespace zentavo::meeting
