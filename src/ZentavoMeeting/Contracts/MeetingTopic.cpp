/*
 * Maps topics and the records nested in them to keyed JSON members and back. Decoding a topic
 * descends through its lists into insights, action items and their evidence, and a failure at any
 * depth leaves no partial topic behind. The fields are read into locals first and then passed by
 * position, so the order of each return list must follow the member order in the header.
 * Identifiers are checked as they are read, while texts are accepted even when blank.
 */
#include "ZentavoMeeting/Contracts/MeetingTopic.h"

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

void TranscriptEvidence::encode(json::Encoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("segmentID", segmentID);
    encoder.encode("timeRange", timeRange);
    encoder.encode("excerpt", excerpt);
}

// A blank id or segmentID throws from the identifier's own rule. Whether segmentID names an
// existing segment is not checked, since the transcript is not at hand here.
TranscriptEvidence TranscriptEvidence::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<EvidenceID>("id");
    auto segmentID = decoder.decode<TranscriptSegmentID>("segmentID");
    const auto timeRange = decoder.decode<MediaTimeRange>("timeRange");
    auto excerpt = decoder.decode<std::string>("excerpt");
    return {std::move(id), std::move(segmentID), timeRange, std::move(excerpt)};
}

void MeetingInsight::encode(json::Encoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("text", text);
    encoder.encode("evidence", evidence);
    encoder.encode("provenance", provenance);
}

// Serves decisions and open questions alike: nothing in the JSON of an insight tells them apart,
// so the caller must keep it in the right list.
MeetingInsight MeetingInsight::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<InsightID>("id");
    auto text = decoder.decode<std::string>("text");
    auto evidence = decoder.decode<std::vector<TranscriptEvidence>>("evidence");
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    return {std::move(id), std::move(text), std::move(evidence), std::move(provenance)};
}

void MeetingActionItem::encode(json::Encoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("text", text);
    encoder.encode("owner", owner);
    encoder.encode("dueDateText", dueDateText);
    encoder.encode("evidence", evidence);
    encoder.encode("provenance", provenance);
}

MeetingActionItem MeetingActionItem::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<ActionItemID>("id");
    auto text = decoder.decode<std::string>("text");
    // An owner and a due date may both be missing from a valid action item, unlike the text,
    // evidence and provenance, which are required.
    auto owner = decoder.decodeIfPresent<std::string>("owner");
    auto dueDateText = decoder.decodeIfPresent<std::string>("dueDateText");
    auto evidence = decoder.decode<std::vector<TranscriptEvidence>>("evidence");
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    // owner and dueDateText have the same type, so exchanging them here would compile and swap
    // their contents.
    return {std::move(id), std::move(text), std::move(owner), std::move(dueDateText), std::move(evidence), std::move(provenance)};
}

void MeetingTopic::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("id", id);
    encoder.encode("title", title);
    encoder.encode("summary", summary);
    encoder.encode("timeRange", timeRange);
    encoder.encode("evidence", evidence);
    encoder.encode("decisions", decisions);
    encoder.encode("actionItems", actionItems);
    encoder.encode("openQuestions", openQuestions);
    encoder.encode("provenance", provenance);
}

MeetingTopic MeetingTopic::decode(const json::Decoder& decoder) {
    // The version is stored but does not steer how the rest is read: a topic marked 2.0 is decoded
    // with these same keys.
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto id = decoder.decode<TopicID>("id");
    auto title = decoder.decode<std::string>("title");
    auto summary = decoder.decode<std::string>("summary");
    const auto timeRange = decoder.decode<MediaTimeRange>("timeRange");
    // The lists are required members, so a topic without decisions needs an empty array rather
    // than no key.
    auto evidence = decoder.decode<std::vector<TranscriptEvidence>>("evidence");
    auto decisions = decoder.decode<std::vector<MeetingInsight>>("decisions");
    auto actionItems = decoder.decode<std::vector<MeetingActionItem>>("actionItems");
    auto openQuestions = decoder.decode<std::vector<MeetingInsight>>("openQuestions");
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    // title and summary share a type, as do decisions and openQuestions; the compiler would not
    // notice either pair being exchanged.
    return {schemaVersion, std::move(id), std::move(title), std::move(summary), timeRange, std::move(evidence),
            std::move(decisions), std::move(actionItems), std::move(openQuestions), std::move(provenance)};
}

}  // namespace zentavo::meeting
