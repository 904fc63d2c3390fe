/*
 * Writes a topic's visual decision to JSON and reads it back. TopicVisualSelection nests a
 * UserVisualApproval, whose date goes through the DateCoding helpers. Neither decode compares
 * fields with one another, so a clip with no candidate ID reads back as it stands.
 */
#include "ZentavoMeeting/Contracts/TopicVisualSelection.h"

#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Contracts/DateCoding.h"

namespace zentavo::meeting {

void UserVisualApproval::encode(json::Encoder& encoder) const {
    encoder.encode("actor", actor);
    detail::encodeDate(encoder, "decidedAt", decidedAt);
    encoder.encode("note", note);
}

UserVisualApproval UserVisualApproval::decode(const json::Decoder& decoder) {
    const auto actor = decoder.decode<VisualDecisionActor>("actor");
    const auto decidedAt = detail::decodeDate(decoder, "decidedAt");
    auto note = decoder.decodeIfPresent<std::string>("note");
    // The braces fill the fields in declaration order, so reordering the struct means reordering
    // this list.
    return {actor, decidedAt, std::move(note)};
}

void TopicVisualSelection::encode(json::Encoder& encoder) const {
    encoder.encode("topicID", topicID);
    encoder.encode("kind", kind);
    encoder.encode("candidateID", candidateID);
    encoder.encode("caption", caption);
    encoder.encode("approval", approval);
}

TopicVisualSelection TopicVisualSelection::decode(const json::Decoder& decoder) {
    auto topicID = decoder.decode<TopicID>("topicID");
    const auto kind = decoder.decode<VisualSelectionKind>("kind");
    auto candidateID = decoder.decodeIfPresent<VisualCandidateID>("candidateID");
    auto caption = decoder.decodeIfPresent<std::string>("caption");
    // The approval is required, while the candidate ID and caption may be absent from the JSON.
    auto approval = decoder.decode<UserVisualApproval>("approval");
    return {std::move(topicID), kind, std::move(candidateID), std::move(caption), std::move(approval)};
}

}  // namespace zentavo::meeting
