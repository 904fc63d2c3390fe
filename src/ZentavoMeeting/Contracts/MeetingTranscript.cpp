/*
 * Maps the diarized transcript to keyed JSON members and back, from the transcript down through
 * speakers and segments to single words. Most records are rebuilt by position from locals, while
 * the transcript itself is filled by member name. Optional fields are read so that they may be
 * absent; the others must be in the document. References between records, such as a segment's
 * speaker, are not resolved here.
 */
#include "ZentavoMeeting/Contracts/MeetingTranscript.h"

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

void MeetingSpeaker::encode(json::Encoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("displayName", displayName);
    encoder.encode("providerLabel", providerLabel);
    encoder.encode("isUserConfirmed", isUserConfirmed);
}

MeetingSpeaker MeetingSpeaker::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<SpeakerID>("id");
    auto displayName = decoder.decode<std::string>("displayName");
    auto providerLabel = decoder.decodeIfPresent<std::string>("providerLabel");
    // Required in JSON: the member's default of false does not stand in for a missing key.
    const auto confirmed = decoder.decode<bool>("isUserConfirmed");
    return {std::move(id), std::move(displayName), std::move(providerLabel), confirmed};
}

void TranscriptWord::encode(json::Encoder& encoder) const {
    encoder.encode("text", text);
    encoder.encode("timeRange", timeRange);
    encoder.encode("confidence", confidence);
}

TranscriptWord TranscriptWord::decode(const json::Decoder& decoder) {
    auto text = decoder.decode<std::string>("text");
    const auto timeRange = decoder.decode<MediaTimeRange>("timeRange");
    // An absent confidence stays empty rather than becoming zero, which would claim that the word
    // was recognized with no certainty.
    const auto confidence = decoder.decodeIfPresent<UnitConfidence>("confidence");
    return {std::move(text), timeRange, confidence};
}

void TranscriptSegment::encode(json::Encoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("speakerID", speakerID);
    encoder.encode("timeRange", timeRange);
    encoder.encode("text", text);
    encoder.encode("words", words);
    encoder.encode("confidence", confidence);
    encoder.encode("provenance", provenance);
}

TranscriptSegment TranscriptSegment::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<TranscriptSegmentID>("id");
    // A segment with no known speaker is valid. A speakerID that is present but blank is not: it
    // throws instead of counting as absent.
    auto speakerID = decoder.decodeIfPresent<SpeakerID>("speakerID");
    const auto timeRange = decoder.decode<MediaTimeRange>("timeRange");
    auto text = decoder.decode<std::string>("text");
    // Must be present even for a segment without word timings, as an empty array. The words are
    // not compared with the segment's text or time range.
    auto words = decoder.decode<std::vector<TranscriptWord>>("words");
    const auto confidence = decoder.decodeIfPresent<UnitConfidence>("confidence");
    auto provenance = decoder.decode<ArtifactProvenance>("provenance");
    return {std::move(id), std::move(speakerID), timeRange, std::move(text), std::move(words), confidence, std::move(provenance)};
}

void MeetingTranscript::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("languageTags", languageTags);
    encoder.encode("speakers", speakers);
    encoder.encode("segments", segments);
    encoder.encode("provenance", provenance);
}

MeetingTranscript MeetingTranscript::decode(const json::Decoder& decoder) {
    // Can start out empty because a transcript has no identifier of its own. If a later member
    // fails to decode, the exception discards this local and the caller never sees a half-filled
    // transcript.
    MeetingTranscript transcript;
    transcript.schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    transcript.languageTags = decoder.decode<std::vector<std::string>>("languageTags");
    transcript.speakers = decoder.decode<std::vector<MeetingSpeaker>>("speakers");
    // Segments keep the order of the JSON array, so positions in an issue path such as segments[3]
    // match the document.
    transcript.segments = decoder.decode<std::vector<TranscriptSegment>>("segments");
    transcript.provenance = decoder.decode<ArtifactProvenance>("provenance");
    return transcript;
}

}  // namespace zentavo::meeting
