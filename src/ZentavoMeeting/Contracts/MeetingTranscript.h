/*
 * Defines the transcript as nested values: a transcript owns its speakers and segments, and a
 * segment owns its words. A segment names its speaker by identifier, so the name is looked up in
 * the speakers list and a rename touches one record. Equality is memberwise and depends on list
 * order, so the same segments in another order make a different transcript.
 */
#pragma once

#include "Foundation/Json/Coding.h"
#include <optional>
#include <string>
#include <vector>

#include "ZentavoMeeting/Contracts/ArtifactProvenance.h"
#include "ZentavoMeeting/Contracts/MediaTimeRange.h"
#include "ZentavoMeeting/Contracts/MeetingSchemaVersion.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"
#include "ZentavoMeeting/Contracts/UnitConfidence.h"

namespace zentavo::meeting {

// The records of the diarized transcript accept any field values; blank names, duplicate
// identifiers, dangling speakers and words outside their segment are the bundle validator's.

struct MeetingSpeaker {
    SpeakerID id;
    std::string displayName;
    std::optional<std::string> providerLabel;
    // The default serves records built in code without this last field; decode() demands the key.
    bool isUserConfirmed = false;

    friend bool operator==(const MeetingSpeaker&, const MeetingSpeaker&) = default;


    void encode(json::Encoder& encoder) const;

    static MeetingSpeaker decode(const json::Decoder& decoder);
};

struct TranscriptWord {
    std::string text;
    MediaTimeRange timeRange;
    // Empty means no confidence was given, which is unequal to a confidence of zero.
    std::optional<UnitConfidence> confidence;

    friend bool operator==(const TranscriptWord&, const TranscriptWord&) = default;


    void encode(json::Encoder& encoder) const;

    static TranscriptWord decode(const json::Decoder& decoder);
};

struct TranscriptSegment {
    TranscriptSegmentID id;
    // Matches a MeetingSpeaker::id under the identifier's own equality; comparing raw texts could
    // miss an equivalent spelling.
    std::optional<SpeakerID> speakerID;
    MediaTimeRange timeRange;
    std::string text;
    std::vector<TranscriptWord> words;
    std::optional<UnitConfidence> confidence;
    // Held per segment, apart from the transcript's own provenance, so the two may differ.
    ArtifactProvenance provenance;

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;


    void encode(json::Encoder& encoder) const;

    static TranscriptSegment decode(const json::Decoder& decoder);
};

struct MeetingTranscript {
    MeetingSchemaVersion schemaVersion;
    std::vector<std::string> languageTags;
    std::vector<MeetingSpeaker> speakers;
    // Kept in the order given; the record never sorts.
    std::vector<TranscriptSegment> segments;
    ArtifactProvenance provenance;

    friend bool operator==(const MeetingTranscript&, const MeetingTranscript&) = default;


    void encode(json::Encoder& encoder) const;

    static MeetingTranscript decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
