#pragma once

#include "Foundation/Json/Coding.h"
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/ArtifactProvenance.h"
#include "ZentavoMeeting/Contracts/ImmutableRecordingReference.h"
#include "ZentavoMeeting/Contracts/MeetingTopic.h"
#include "ZentavoMeeting/Contracts/MeetingTranscript.h"
#include "ZentavoMeeting/Contracts/TopicVisualSelection.h"
#include "ZentavoMeeting/Contracts/VisualCandidate.h"

namespace zentavo::meeting {

// The meeting-wide part of an analysis.
struct MeetingAnalysisDraft {
    MeetingSchemaVersion schemaVersion;
    std::string executiveSummary;
    std::vector<MeetingInsight> decisions;
    std::vector<MeetingActionItem> actionItems;
    std::vector<MeetingInsight> openQuestions;
    ArtifactProvenance provenance;

    friend bool operator==(const MeetingAnalysisDraft&, const MeetingAnalysisDraft&) = default;


    void encode(json::Encoder& encoder) const;

    static MeetingAnalysisDraft decode(const json::Decoder& decoder);
};

// The meeting document. Built in any state of the work and judged afterwards by the bundle
// validator; reading refuses only a bundle of another major schema version.
struct MeetingBundle {
    MeetingSchemaVersion schemaVersion;
    MeetingBundleID id;
    std::string title;
    ImmutableRecordingReference recording;
    std::optional<MeetingTranscript> transcript;
    std::vector<MeetingTopic> topics;
    std::vector<VisualCandidate> visualCandidates;
    std::vector<TopicVisualSelection> visualSelections;
    std::optional<MeetingAnalysisDraft> analysisDraft;
    Date createdAt;
    Date modifiedAt;
    ArtifactProvenance provenance;

    friend bool operator==(const MeetingBundle&, const MeetingBundle&) = default;


    void encode(json::Encoder& encoder) const;

    static MeetingBundle decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
