/*
 * Defines what goes into a meeting analysis, what comes out, and the abstract interface that
 * performs it. A caller fills a request with the recording reference, transcript, visual
 * candidates, capture events and configuration, then passes it to analyze() with a context
 * carrying the job, cancellation and progress. The response returns a draft, proposed topics,
 * links from candidates to topics and a provider descriptor. The data types are plain values that
 * compare member by member and convert to and from JSON; no cross-check between their fields is
 * made here.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Json/Coding.h"
#include "ZentavoMeeting/Contracts/ImmutableRecordingReference.h"
#include "ZentavoMeeting/Contracts/MeetingBundle.h"
#include "ZentavoMeeting/Contracts/MeetingTopic.h"
#include "ZentavoMeeting/Contracts/MeetingTranscript.h"
#include "ZentavoMeeting/Contracts/ProviderDescriptor.h"
#include "ZentavoMeeting/Contracts/VisualCandidate.h"
#include "ZentavoMeeting/Processing/CaptureTimelineEvent.h"
#include "ZentavoMeeting/Processing/MeetingProcessingExecutionContext.h"

namespace zentavo::meeting {

struct MeetingAnalysisConfiguration {
    // Absent: the request names no language.
    std::optional<std::string> requestedLanguageTag;
    // Absent: no limit requested. Zero or negative values are the provider's to refuse.
    std::optional<std::int64_t> maximumTopicCount;
    bool includeActionItems = true;
    bool includeOpenQuestions = true;

    // An absent topic limit and a limit of 0 compare unequal, because the optional itself takes
    // part in the comparison.
    friend bool operator==(const MeetingAnalysisConfiguration&, const MeetingAnalysisConfiguration&) = default;
    void encode(json::Encoder& encoder) const;
    static MeetingAnalysisConfiguration decode(const json::Decoder& decoder);
};

struct MeetingAnalysisRequest {
    MeetingSchemaVersion schemaVersion;
    ImmutableRecordingReference recording;
    MeetingTranscript transcript;
    std::vector<VisualCandidate> visualCandidates;
    std::vector<CaptureTimelineEvent> captureEvents;
    MeetingAnalysisConfiguration configuration;

    // Lists compare element by element in order, so the same candidates in a different order make
    // two requests unequal.
    friend bool operator==(const MeetingAnalysisRequest&, const MeetingAnalysisRequest&) = default;
    void encode(json::Encoder& encoder) const;
    static MeetingAnalysisRequest decode(const json::Decoder& decoder);
};

// An advisory link from one visual candidate to a topic.
struct CandidateVisualRelevanceProposal {
    // Refers to the candidate by ID only; this type does not check that the ID occurs in the
    // request.
    VisualCandidateID candidateID;
    VisualRelevanceProposal proposal;

    // Returns a reference into this proposal, so it must not outlive the object; confidence()
    // returns a copy instead.
    [[nodiscard]] const TopicID& topicID() const { return proposal.topicID; }
    [[nodiscard]] UnitConfidence confidence() const { return proposal.confidence; }
    [[nodiscard]] const std::string& reason() const { return proposal.reason; }
    [[nodiscard]] const ArtifactProvenance& provenance() const { return proposal.provenance; }

    friend bool operator==(const CandidateVisualRelevanceProposal&, const CandidateVisualRelevanceProposal&) = default;
    void encode(json::Encoder& encoder) const;
    static CandidateVisualRelevanceProposal decode(const json::Decoder& decoder);
};

struct MeetingAnalysisResponse {
    MeetingSchemaVersion schemaVersion;
    MeetingAnalysisDraft analysisDraft;
    std::vector<MeetingTopic> proposedTopics;
    std::vector<CandidateVisualRelevanceProposal> visualRelevance;
    ProviderDescriptor provider;

    friend bool operator==(const MeetingAnalysisResponse&, const MeetingAnalysisResponse&) = default;
    void encode(json::Encoder& encoder) const;
    static MeetingAnalysisResponse decode(const json::Decoder& decoder);
};

// Turns a transcript (with its recording, candidates and capture events) into topics,
// decisions, action items and open questions. Same obligations as TranscriptionProvider:
// blocking, cancellable through the context, progress through context.report(), and only
// MeetingProcessingFailure thrown.
class MeetingAnalysisProvider {
public:
    virtual ~MeetingAnalysisProvider() = default;
    [[nodiscard]] virtual ProviderDescriptor descriptor() const = 0;
    // Both arguments are borrowed for the duration of the call; an implementation that needs
    // either one after returning has to copy it.
    virtual MeetingAnalysisResponse analyze(const MeetingAnalysisRequest& request, const MeetingProcessingExecutionContext& context) = 0;
};

}  // namespace zentavo::meeting
