/*
 * Converts the meeting document and its analysis draft to and from JSON, key by key. Reading a
 * bundle starts with the schema version, then takes the remaining keys into locals and builds the
 * result in one step. Keys for parts that may not exist yet are optional and fall back to an empty
 * value, while identity, title, recording, creation date and provenance must be there. Consistency
 * between the parts is not examined here.
 */
#include "ZentavoMeeting/Contracts/MeetingBundle.h"

#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Contracts/DateCoding.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"

namespace zentavo::meeting {

void MeetingAnalysisDraft::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("executiveSummary", executiveSummary);
    encoder.encode("decisions", decisions);
    encoder.encode("actionItems", actionItems);
    encoder.encode("openQuestions", openQuestions);
    encoder.encode("provenance", provenance);
}

// Every key is required, even for empty lists, unlike the bundle's own lists. The draft's major
// version is not compared here; the bundle validator reports a wrong one.
MeetingAnalysisDraft MeetingAnalysisDraft::decode(const json::Decoder& decoder) {
    MeetingAnalysisDraft draft;
    draft.schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    draft.executiveSummary = decoder.decode<std::string>("executiveSummary");
    draft.decisions = decoder.decode<std::vector<MeetingInsight>>("decisions");
    draft.actionItems = decoder.decode<std::vector<MeetingActionItem>>("actionItems");
    draft.openQuestions = decoder.decode<std::vector<MeetingInsight>>("openQuestions");
    draft.provenance = decoder.decode<ArtifactProvenance>("provenance");
    return draft;
}

void MeetingBundle::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("id", id);
    encoder.encode("title", title);
    encoder.encode("recording", recording);
    encoder.encode("transcript", transcript);
    encoder.encode("topics", topics);
    encoder.encode("visualCandidates", visualCandidates);
    encoder.encode("visualSelections", visualSelections);
    encoder.encode("analysisDraft", analysisDraft);
    // Both dates go through the detail helpers, matched by detail::decodeDate on reading; changing
    // one side alone would break the round trip.
    detail::encodeDate(encoder, "createdAt", createdAt);
    detail::encodeDate(encoder, "modifiedAt", modifiedAt);
    encoder.encode("provenance", provenance);
}

MeetingBundle MeetingBundle::decode(const json::Decoder& decoder) {
    // The schema is judged before any other key is looked at: a document of another major
    // version is refused as such, not for whatever else it lacks.
    const auto schemaVersion = decoder.decodeIfPresent<MeetingSchemaVersion>("schemaVersion").value_or(MeetingSchemaVersion::current());
    // Only the major number counts, so 1.7 is read like 1.0. A document without the key is treated
    // as the current version.
    if (schemaVersion.major != 1) throw MeetingContractError::unsupportedSchema(schemaVersion);
    auto id = decoder.decode<MeetingBundleID>("id");
    auto title = decoder.decode<std::string>("title");
    auto recording = decoder.decode<ImmutableRecordingReference>("recording");
    auto transcript = decoder.decodeIfPresent<MeetingTranscript>("transcript");
    auto topics = decoder.decodeIfPresent<std::vector<MeetingTopic>>("topics").value_or(std::vector<MeetingTopic>{});
    auto candidates = decoder.decodeIfPresent<std::vector<VisualCandidate>>("visualCandidates").value_or(std::vector<VisualCandidate>{});
    auto selections =
        decoder.decodeIfPresent<std::vector<TopicVisualSelection>>("visualSelections").value_or(std::vector<TopicVisualSelection>{});
    auto analysisDraft = decoder.decodeIfPresent<MeetingAnalysisDraft>("analysisDraft");
    const auto createdAt = detail::decodeDate(decoder, "createdAt");
    // A missing or null modifiedAt takes the creation date, which is why createdAt must be decoded
    // first. The contains test comes before nested so that an absent key is never opened.
    const auto modifiedAt = decoder.contains("modifiedAt") && !decoder.nested("modifiedAt").isNull()
                                ? detail::decodeDate(decoder, "modifiedAt")
                                : createdAt;
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    // The values are matched to the struct's members by position, so this order must follow the
    // declaration. Swapping createdAt and modifiedAt would still compile, as both are dates.
    return {schemaVersion,        std::move(id),         std::move(title),         std::move(recording),
            std::move(transcript), std::move(topics),     std::move(candidates),    std::move(selections),
            std::move(analysisDraft), createdAt,           modifiedAt,               std::move(provenance)};
}

}  // namespace zentavo::meeting
