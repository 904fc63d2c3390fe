#pragma once

#include <unordered_set>
#include <vector>

#include "ZentavoMeeting/Contracts/MeetingTopic.h"

namespace zentavo::meeting {

using TopicIDSet = std::unordered_set<TopicID>;

// The outcome of one topic edit: the edited list, which has passed the validator, and which
// topics lost their visual selection, were created or were removed.
struct TopicEditResult {
    std::vector<MeetingTopic> topics;
    TopicIDSet invalidatedSelectionTopicIDs;
    TopicIDSet createdTopicIDs;
    TopicIDSet removedTopicIDs;

    friend bool operator==(const TopicEditResult&, const TopicEditResult&) = default;
};

}  // namespace zentavo::meeting
