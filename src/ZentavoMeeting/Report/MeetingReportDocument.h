/*
 * Plain value records that make up a finished meeting report. A document owns its topic sections
 * in order, each section owns its citations and at most one visual, and a manifest beside them
 * lists the clips again for interactive use. Members are public and compared by value, and each
 * record can write itself to JSON and be rebuilt from it. Member order matters: the records are
 * built with positional braces, both by the composer and by the decode functions.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Foundation/Json/Coding.h"
#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/ArtifactProvenance.h"
#include "ZentavoMeeting/Contracts/MediaTimeRange.h"
#include "ZentavoMeeting/Contracts/MeetingAssetReference.h"
#include "ZentavoMeeting/Contracts/MeetingSchemaVersion.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"
#include "ZentavoMeeting/Contracts/MeetingTopic.h"
#include "ZentavoMeeting/Contracts/VisualCandidate.h"

namespace zentavo::meeting {

// The report's records copy what they show from the bundle and check nothing themselves: the
// composer is what guarantees their consistency, and a document read back from JSON is taken
// as it stands.

struct ReportEvidenceCitation {
    EvidenceID evidenceID;
    TranscriptSegmentID segmentID;
    // Empty when the cited segment names no speaker or the speaker is not in the transcript.
    std::optional<std::string> speakerName;
    MediaTimeRange timeRange;
    std::string excerpt;

    // Defaulted, so a new member takes part in equality without further work; encode, decode and
    // the positional initializers do need it added.
    friend bool operator==(const ReportEvidenceCitation&, const ReportEvidenceCitation&) = default;
    void encode(json::Encoder& encoder) const;
    static ReportEvidenceCitation decode(const json::Decoder& decoder);
};

struct ReportVisual {
    VisualCandidateID candidateID;
    VisualCandidateKind kind = VisualCandidateKind::screenshot;
    // The picture itself for a screenshot, the video file for a clip; a clip's still picture is
    // thumbnailAsset.
    MeetingAssetReference asset;
    std::optional<MeetingAssetReference> thumbnailAsset;
    std::optional<MediaTimestamp> frameTimestamp;
    // The composer guarantees this and the thumbnail for a clip. The type does not, so readers
    // must test before use.
    std::optional<MediaTimeRange> clipRange;
    std::optional<std::string> caption;
    // When the selection was approved, not when the report was made.
    Date approvedAt;

    friend bool operator==(const ReportVisual&, const ReportVisual&) = default;
    void encode(json::Encoder& encoder) const;
    static ReportVisual decode(const json::Decoder& decoder);
};

struct ReportTopicSection {
    TopicID topicID;
    std::string title;
    std::string summary;
    MediaTimeRange timeRange;
    // Ordered by start time when it comes from the composer; a decoded section keeps the order it
    // was stored in.
    std::vector<ReportEvidenceCitation> evidence;
    std::vector<MeetingInsight> decisions;
    std::vector<MeetingActionItem> actionItems;
    std::vector<MeetingInsight> openQuestions;
    // Empty when the topic was reviewed and given no visual.
    std::optional<ReportVisual> visual;

    friend bool operator==(const ReportTopicSection&, const ReportTopicSection&) = default;
    void encode(json::Encoder& encoder) const;
    static ReportTopicSection decode(const json::Decoder& decoder);
};

// The same clip as in its topic's ReportVisual, with the thumbnail and range as plain members
// because a clip cannot be listed without them.
struct InteractiveReportClip {
    TopicID topicID;
    VisualCandidateID candidateID;
    MeetingAssetReference clipAsset;
    MeetingAssetReference thumbnailAsset;
    MediaTimeRange timeRange;
    std::optional<std::string> caption;

    friend bool operator==(const InteractiveReportClip&, const InteractiveReportClip&) = default;
    void encode(json::Encoder& encoder) const;
    static InteractiveReportClip decode(const json::Decoder& decoder);
};

struct InteractiveMeetingReportManifest {
    MeetingSchemaVersion schemaVersion;
    // Set by the composer to the document's own id.
    ReportID reportID;
    std::vector<InteractiveReportClip> clips;

    friend bool operator==(const InteractiveMeetingReportManifest&, const InteractiveMeetingReportManifest&) = default;
    void encode(json::Encoder& encoder) const;
    static InteractiveMeetingReportManifest decode(const json::Decoder& decoder);
};

struct MeetingReportDocument {
    MeetingSchemaVersion schemaVersion;
    ReportID id;
    MeetingBundleID meetingBundleID;
    std::string title;
    Date recordedAt;
    MediaTimestamp recordingDuration;
    Date generatedAt;
    std::string executiveSummary;
    std::vector<ReportTopicSection> topics;
    // Meeting-wide entries, copied from the analysis draft; those of a single topic are in its
    // section, and neither set is derived from the other.
    std::vector<MeetingInsight> decisions;
    std::vector<MeetingActionItem> actionItems;
    std::vector<MeetingInsight> openQuestions;
    InteractiveMeetingReportManifest interactiveManifest;
    ArtifactProvenance provenance;

    // The candidate of every section that shows one, in topic order; repeats are kept.
    [[nodiscard]] std::vector<VisualCandidateID> approvedVisualCandidateIDs() const;

    friend bool operator==(const MeetingReportDocument&, const MeetingReportDocument&) = default;
    void encode(json::Encoder& encoder) const;
    static MeetingReportDocument decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
