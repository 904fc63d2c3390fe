#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "Foundation/Json/Coding.h"
#include "ZentavoMeeting/Contracts/ArtifactProvenance.h"
#include "ZentavoMeeting/Contracts/ImmutableRecordingReference.h"
#include "ZentavoMeeting/Contracts/UnitConfidence.h"
#include "ZentavoMeeting/Processing/CaptureTimelineEvent.h"
#include "ZentavoMeeting/Processing/VisualFrameObservation.h"

namespace zentavo::meeting {

struct VisualCandidateExtractionRequest {
    MeetingSchemaVersion schemaVersion;
    ImmutableRecordingReference recording;
    std::vector<CaptureTimelineEvent> captureEvents;
    std::int64_t minimumStableDurationMilliseconds = 0;
    UnitConfidence sceneChangeThreshold;

    friend bool operator==(const VisualCandidateExtractionRequest&, const VisualCandidateExtractionRequest&) = default;
    void encode(json::Encoder& encoder) const;
    static VisualCandidateExtractionRequest decode(const json::Decoder& decoder);
};

struct VisualCandidateExtractionResponse {
    MeetingSchemaVersion schemaVersion;
    std::vector<VisualFrameObservation> observations;
    ArtifactProvenance provenance;

    friend bool operator==(const VisualCandidateExtractionResponse&, const VisualCandidateExtractionResponse&) = default;
    void encode(json::Encoder& encoder) const;
    static VisualCandidateExtractionResponse decode(const json::Decoder& decoder);
};

// Where a visual back end plugs in. A blocking engine, cancelled through its stop token like the
// audio extractor, failing only with MeetingProcessingFailure. Stable frames, hashes, scores,
// recognized text and the safety classification are the back end's to find; observations that
// are not safe for review must not keep anything recoverable (VisualFrameObservation refuses them).
class MeetingVisualCandidateExtracting {
public:
    virtual ~MeetingVisualCandidateExtracting() = default;
    virtual VisualCandidateExtractionResponse extractVisualCandidates(const VisualCandidateExtractionRequest& request,
                                                                      std::stop_token stop) = 0;
};

}  // namespace zentavo::meeting
