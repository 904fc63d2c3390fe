#pragma once

#include <vector>

#include "ZentavoMeeting/Contracts/MediaTimestamp.h"
#include "ZentavoMeeting/Processing/CaptureTimelineEvent.h"
#include "ZentavoMeeting/Processing/PreparedVisualCandidates.h"
#include "ZentavoMeeting/Processing/VisualFrameObservation.h"

namespace zentavo::meeting {

// Decides which raw observations may become reviewable candidates. Observations are taken in
// time order (ties by identifier text); each is refused for the first failing test, in this
// order: protectedOrUnsafe, missingAsset, unstableFrame, invalidPerceptualHash, invalidShape,
// outsideRecording, duplicate (within the configured number of differing hash bits of an
// already accepted observation). Accepted ones carry the capture context at their start. Never
// fails: each observation ends as exactly one candidate or one rejection.
namespace VisualCandidatePlanner {

[[nodiscard]] PreparedVisualCandidates prepare(const std::vector<VisualFrameObservation>& observations,
                                               const std::vector<CaptureTimelineEvent>& captureEvents,
                                               MediaTimestamp recordingDuration,
                                               const VisualCandidatePlanningConfiguration& configuration);

}  // namespace VisualCandidatePlanner

}  // namespace zentavo::meeting
