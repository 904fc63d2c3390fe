#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "Foundation/Error.h"
#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/MeetingBundle.h"
#include "ZentavoMeeting/Contracts/MeetingBundleValidator.h"
#include "ZentavoMeeting/Contracts/MeetingValidationIssue.h"
#include "ZentavoMeeting/Report/MeetingReportDocument.h"

namespace zentavo::meeting {

class MeetingReportCompositionError final : public Error {
public:
    enum class Case {
        invalidBundle,
        visualDecisionMissing,
        selectedCandidateReferenceMissing,
        selectedCandidateMissing,
        selectedCandidateUnsafe,
        selectedCandidateKindMismatch,
        clipMetadataMissing,
        transcriptMissing,
        analysisMissing,
    };

    static MeetingReportCompositionError invalidBundle(MeetingValidationFailure failure);
    // The identifier cases; `identifier` is the raw text of the topic's or candidate's identifier.
    static MeetingReportCompositionError withIdentifier(Case errorCase, std::string identifier);
    static MeetingReportCompositionError transcriptMissing() { return MeetingReportCompositionError(Case::transcriptMissing); }
    static MeetingReportCompositionError analysisMissing() { return MeetingReportCompositionError(Case::analysisMissing); }

    [[nodiscard]] Case errorCase() const { return case_; }
    [[nodiscard]] const std::string& identifier() const { return identifier_; }
    [[nodiscard]] const std::optional<MeetingValidationFailure>& validationFailure() const { return failure_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const MeetingReportCompositionError& a, const MeetingReportCompositionError& b) {
        return a.case_ == b.case_ && a.identifier_ == b.identifier_ && a.failure_ == b.failure_;
    }

private:
    explicit MeetingReportCompositionError(Case value) : case_(value) {}

    Case case_;
    std::string identifier_;
    std::optional<MeetingValidationFailure> failure_;
};

// The gate between review and publication: only a valid, fully reviewed bundle becomes a
// report, and every field but the identifier and date is derived from it. Pure; any number may
// run at once.
namespace MeetingReportComposer {

inline constexpr const char* recipeVersion = "meeting-report-composer-v1";

// Throws MeetingReportCompositionError for the first fault, in the order: validation,
// transcript, analysis draft, then each topic's decision, candidate, safety, kind and clip data;
// CancellationError once `stop` is triggered (it reaches the validation too).
[[nodiscard]] MeetingReportDocument compose(const MeetingBundle& bundle, const ReportID& reportID, Date generatedAt,
                                            const std::stop_token& stop = {});
// The same for a bundle validated already, which is not judged again: whoever composes one
// bundle's report more than once (a preview, then an export) validates it once.
[[nodiscard]] MeetingReportDocument compose(const ValidatedMeetingBundle& bundle, const ReportID& reportID, Date generatedAt,
                                            const std::stop_token& stop = {});

}  // namespace MeetingReportComposer

}  // namespace zentavo::meeting
