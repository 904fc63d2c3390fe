#pragma once

#include "Foundation/Json/Coding.h"
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zentavo::meeting {

namespace detail {
// Trims white space and line breaks at both ends; throws MeetingContractError::emptyIdentifier
// when nothing is left.
std::string validatedIdentifierText(std::string_view text);
std::string randomIdentifierText();
// Unicode canonical equivalence, with a byte-equal fast path.
bool identifierTextsEqual(const std::string& a, const std::string& b);
// Consistent with identifierTextsEqual: canonically equivalent texts hash alike.
std::size_t identifierTextHash(const std::string& text);
void encodeIdentifier(json::Encoder& encoder, const std::string& rawValue);
std::string decodeIdentifierText(const json::Decoder& decoder);
}  // namespace detail

// A typed identifier of one kind of meeting entity. Tags are never instantiated; identifiers of
// different kinds are different types. Equal when their texts are canonically equivalent. No
// ordering: where records are sorted by identifier, their raw texts are compared.
template <typename Kind>
class MeetingStableID {
public:
    explicit MeetingStableID(std::string_view text) : rawValue_(detail::validatedIdentifierText(text)) {}
    static MeetingStableID random() { return MeetingStableID(detail::randomIdentifierText()); }

    [[nodiscard]] const std::string& rawValue() const { return rawValue_; }
    [[nodiscard]] const std::string& description() const { return rawValue_; }

    friend bool operator==(const MeetingStableID& a, const MeetingStableID& b) {
        return detail::identifierTextsEqual(a.rawValue_, b.rawValue_);
    }

private:
    std::string rawValue_;
};

struct MeetingBundleIDTag;
struct RecordingIDTag;
struct SpeakerIDTag;
struct TranscriptSegmentIDTag;
struct TopicIDTag;
struct EvidenceIDTag;
struct VisualCandidateIDTag;
struct InsightIDTag;
struct ActionItemIDTag;
struct ProcessingJobIDTag;
struct ProcessingOperationIDTag;
struct ReportIDTag;
struct CaptureEventIDTag;

using MeetingBundleID = MeetingStableID<MeetingBundleIDTag>;
using RecordingID = MeetingStableID<RecordingIDTag>;
using SpeakerID = MeetingStableID<SpeakerIDTag>;
using TranscriptSegmentID = MeetingStableID<TranscriptSegmentIDTag>;
using TopicID = MeetingStableID<TopicIDTag>;
using EvidenceID = MeetingStableID<EvidenceIDTag>;
using VisualCandidateID = MeetingStableID<VisualCandidateIDTag>;
using InsightID = MeetingStableID<InsightIDTag>;
using ActionItemID = MeetingStableID<ActionItemIDTag>;
using ProcessingJobID = MeetingStableID<ProcessingJobIDTag>;
using ProcessingOperationID = MeetingStableID<ProcessingOperationIDTag>;
using ReportID = MeetingStableID<ReportIDTag>;
using CaptureEventID = MeetingStableID<CaptureEventIDTag>;

// A bare JSON string, trimmed and checked as on construction.
template <typename Kind>
void encodeJson(json::Encoder& encoder, const MeetingStableID<Kind>& id) {
    detail::encodeIdentifier(encoder, id.rawValue());
}
template <typename Kind>
MeetingStableID<Kind> decodeJson(const json::Decoder& decoder, json::Tag<MeetingStableID<Kind>>) {
    return MeetingStableID<Kind>(detail::decodeIdentifierText(decoder));
}

}  // namespace zentavo::meeting

template <typename Kind>
struct std::hash<zentavo::meeting::MeetingStableID<Kind>> {
    std::size_t operator()(const zentavo::meeting::MeetingStableID<Kind>& id) const {
        return zentavo::meeting::detail::identifierTextHash(id.rawValue());
    }
};
