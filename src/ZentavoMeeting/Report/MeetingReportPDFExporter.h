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
    enum class Case { invalidImage, assetResolution, invalidConfiguration, contextCreationFailed, emptyDocument };

    static MeetingReportPDFError invalidImage(const VisualCandidateID& candidateID) {
        return MeetingReportPDFError(Case::invalidImage, candidateID.rawValue());
    }
    static MeetingReportPDFError assetResolution(std::string description) {
        return MeetingReportPDFError(Case::assetResolution, std::move(description));
    }
    static MeetingReportPDFError invalidConfiguration() { return MeetingReportPDFError(Case::invalidConfiguration, {}); }
    static MeetingReportPDFError contextCreationFailed() { return MeetingReportPDFError(Case::contextCreationFailed, {}); }
    static MeetingReportPDFError emptyDocument() { return MeetingReportPDFError(Case::emptyDocument, {}); }

    [[nodiscard]] Case errorCase() const { return case_; }
    // The candidate identifier's text, or the resolver's description; empty for the other cases.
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

// Renders a composed report as PDF bytes: a first page with the meeting-wide content, then one
// page (or more) per topic. Pictures come only through the resolver, so each is a verified
// bundle asset. Writes nothing to disk; separate exports may run at once on different threads.
class MeetingReportPDFExporter {
public:
    explicit MeetingReportPDFExporter(MeetingReportPDFConfiguration configuration) : configuration_(std::move(configuration)) {}

    [[nodiscard]] const MeetingReportPDFConfiguration& configuration() const { return configuration_; }

    // Throws MeetingReportPDFError; a failure leaves no partial bytes behind. A triggered `stop`
    // ends the export within a line of text or one picture with CancellationError.
    [[nodiscard]] std::vector<std::uint8_t> exportPDF(const MeetingReportDocument& document,
                                                      const ReportAssetDataResolving& assetResolver,
                                                      const std::stop_token& stop = {}) const;

    // "m:ss" below one hour, "h:mm:ss" from one hour on; hours are not limited to 24.
    [[nodiscard]] static std::string durationText(MediaTimestamp timestamp);
    // "• text (Owner: o, Due: d)", leaving out empty additions and the parentheses without any.
    [[nodiscard]] static std::string actionLine(const MeetingActionItem& item);

private:
    MeetingReportPDFConfiguration configuration_;
};

}  // namespace zentavo::meeting
