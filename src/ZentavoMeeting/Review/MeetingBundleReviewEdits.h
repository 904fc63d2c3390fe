#pragma once

#include <vector>

#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/MeetingBundle.h"
#include "ZentavoMeeting/Review/TopicEditOperation.h"
#include "ZentavoMeeting/Review/TopicEditResult.h"

namespace zentavo::meeting {

struct MeetingBundleTopicEditResult {
    MeetingBundle bundle;
    TopicEditResult edit;

    friend bool operator==(const MeetingBundleTopicEditResult&, const MeetingBundleTopicEditResult&) = default;
};

// Applies one topic edit to the bundle and repairs what hangs on topics: selections of vanished
// or invalidated topics are dropped and proposals naming vanished topics removed, so the bundle
// never points at a topic it lacks. Throws MeetingProcessingFailure (no transcript), the topic
// editor's TopicEditingError, or VisualCandidateConstructionError for a candidate that no longer
// passes its own rules. The bundle passed in is never changed.
[[nodiscard]] MeetingBundleTopicEditResult applyingTopicEdit(const MeetingBundle& bundle, const TopicEditOperation& operation,
                                                             Date modifiedAt);

// The bundle with the visual review's candidates and selections stored as given.
[[nodiscard]] MeetingBundle replacingVisualReview(const MeetingBundle& bundle, std::vector<VisualCandidate> candidates,
                                                  std::vector<TopicVisualSelection> selections, Date modifiedAt);

}  // namespace zentavo::meeting
