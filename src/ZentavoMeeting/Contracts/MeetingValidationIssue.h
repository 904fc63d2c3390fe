#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include <string>
#include <vector>

#include "Foundation/Error.h"

namespace zentavo::meeting {

// One finding of the bundle validator: a code, the place in the bundle named the way the
// bundle's JSON names it (transcript.segments[3].words[12].timeRange), and a fixed sentence.
struct MeetingValidationIssue {
    enum class Code {
        unsupportedSchema,
        invalidRecording,
        duplicateIdentifier,
        missingReference,
        emptyText,
        invalidTimeRange,
        overlappingEvidence,
        invalidVisualCandidate,
        invalidVisualSelection,
        invalidProvenance,
    };

    Code code = Code::unsupportedSchema;
    std::string path;
    std::string message;

    friend bool operator==(const MeetingValidationIssue&, const MeetingValidationIssue&) = default;


    void encode(json::Encoder& encoder) const;

    static MeetingValidationIssue decode(const json::Decoder& decoder);
};

constexpr auto enumTable(MeetingValidationIssue::Code) {
    using C = MeetingValidationIssue::Code;
    return makeEnumTable<C>("Code", {
        {C::unsupportedSchema, "unsupportedSchema"},
        {C::invalidRecording, "invalidRecording"},
        {C::duplicateIdentifier, "duplicateIdentifier"},
        {C::missingReference, "missingReference"},
        {C::emptyText, "emptyText"},
        {C::invalidTimeRange, "invalidTimeRange"},
        {C::overlappingEvidence, "overlappingEvidence"},
        {C::invalidVisualCandidate, "invalidVisualCandidate"},
        {C::invalidVisualSelection, "invalidVisualSelection"},
        {C::invalidProvenance, "invalidProvenance"},
    });
}

// Every issue the validator found, in the order found. Its description has one
// "path: message" line per issue, joined by line feeds.
class MeetingValidationFailure final : public Error {
public:
    explicit MeetingValidationFailure(std::vector<MeetingValidationIssue> issues) : issues_(std::move(issues)) {}

    [[nodiscard]] const std::vector<MeetingValidationIssue>& issues() const { return issues_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const MeetingValidationFailure& a, const MeetingValidationFailure& b) { return a.issues_ == b.issues_; }

private:
    std::vector<MeetingValidationIssue> issues_;
};

}  // namespace zentavo::meeting
