/*
 * Defines a topic of a meeting as a tree of plain values: the topic holds insights and action
 * items, and these hold the transcript excerpts that support them. Records refer to transcript
 * segments by identifier, not by pointer, so they can be copied and stored apart from the
 * transcript. Identifiers have no default constructor, so a record with an id must be given one
 * when it is built.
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

namespace zentavo::meeting {

// An excerpt of one transcript segment with the exact time range it covers.
struct TranscriptEvidence {
    EvidenceID id;
    TranscriptSegmentID segmentID;
    MediaTimeRange timeRange;
    std::string excerpt;

    // Identifiers compare by canonical equivalence but the excerpt byte by byte, so the same
    // accented text in two Unicode forms makes the records unequal.
    friend bool operator==(const TranscriptEvidence&, const TranscriptEvidence&) = default;


    void encode(json::Encoder& encoder) const;

    static TranscriptEvidence decode(const json::Decoder& decoder);
};

// A decision or an open question: the list holding it says which.
struct MeetingInsight {
    InsightID id;
    std::string text;
    std::vector<TranscriptEvidence> evidence;
    ArtifactProvenance provenance;

    friend bool operator==(const MeetingInsight&, const MeetingInsight&) = default;


    void encode(json::Encoder& encoder) const;

    static MeetingInsight decode(const json::Decoder& decoder);
};

struct MeetingActionItem {
    ActionItemID id;
    std::string text;
    // Free text, not a SpeakerID, so it carries no link to a speaker record.
    std::optional<std::string> owner;
    // As spoken; never parsed into a date.
    std::optional<std::string> dueDateText;
    std::vector<TranscriptEvidence> evidence;
    ArtifactProvenance provenance;

    friend bool operator==(const MeetingActionItem&, const MeetingActionItem&) = default;


    void encode(json::Encoder& encoder) const;

    static MeetingActionItem decode(const json::Decoder& decoder);
};

struct MeetingTopic {
    // Member order matters throughout these structs, because decode() fills them by position.
    MeetingSchemaVersion schemaVersion;
    TopicID id;
    std::string title;
    std::string summary;
    MediaTimeRange timeRange;
    // Evidence for the topic itself; its decisions, action items and questions each hold their own
    // list.
    std::vector<TranscriptEvidence> evidence;
    std::vector<MeetingInsight> decisions;
    std::vector<MeetingActionItem> actionItems;
    std::vector<MeetingInsight> openQuestions;
    ArtifactProvenance provenance;

    friend bool operator==(const MeetingTopic&, const MeetingTopic&) = default;


    void encode(json::Encoder& encoder) const;

    static MeetingTopic decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
