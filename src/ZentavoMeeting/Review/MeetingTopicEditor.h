#pragma once

#include <vector>

#include "ZentavoMeeting/Contracts/MeetingTopic.h"
#include "ZentavoMeeting/Contracts/MeetingTranscript.h"
#include "ZentavoMeeting/Review/TopicEditOperation.h"
#include "ZentavoMeeting/Review/TopicEditResult.h"
#include "ZentavoMeeting/Review/TopicEditingError.h"

namespace zentavo::meeting {

// Applies one edit to a meeting's topic list and guarantees that the list it accepts and the
// list it returns are consistent with the transcript and the recording's length. Pure.
namespace MeetingTopicEditor {

// Validates the list, applies the edit to a copy, validates the copy; throws TopicEditingError
// for the first problem and leaves no result.
[[nodiscard]] TopicEditResult apply(const TopicEditOperation& operation, const std::vector<MeetingTopic>& topics,
                                    const MeetingTranscript& transcript, MediaTimestamp recordingDuration);

// Throws TopicEditingError for the first inconsistency found, in the editor's fixed order.
void validate(const std::vector<MeetingTopic>& topics, const MeetingTranscript& transcript, MediaTimestamp recordingDuration);

}  // namespace MeetingTopicEditor

}  // namespace zentavo::meeting
