#pragma once

// The merge and split edits of the topic editor and the list operations they are made of;
// kept apart from the editor's public header because only the editor and its tests use them.

#include <utility>
#include <vector>

#include "ZentavoMeeting/Contracts/MeetingTopic.h"
#include "ZentavoMeeting/Review/TopicEditOperation.h"
#include "ZentavoMeeting/Review/TopicEditResult.h"

namespace zentavo::meeting::topic_edits {

// Sorted by segment, start and identifier; items of one segment that overlap or touch fold into
// the first, later repeats of an identifier are dropped.
[[nodiscard]] std::vector<TranscriptEvidence> normalizedEvidence(std::vector<TranscriptEvidence> evidence);
[[nodiscard]] std::vector<MeetingInsight> mergedInsights(const std::vector<MeetingInsight>& insights);
[[nodiscard]] std::vector<MeetingActionItem> mergedActions(const std::vector<MeetingActionItem>& actions);

template <class T>
struct Sides {
    std::vector<T> left;
    std::vector<T> right;
};
[[nodiscard]] Sides<TranscriptEvidence> partition(const std::vector<TranscriptEvidence>& evidence, MediaTimeRange leftRange,
                                                  MediaTimeRange rightRange);
[[nodiscard]] Sides<MeetingInsight> partitionInsights(const std::vector<MeetingInsight>& insights, MediaTimeRange leftRange,
                                                      MediaTimeRange rightRange);
[[nodiscard]] Sides<MeetingActionItem> partitionActions(const std::vector<MeetingActionItem>& actions, MediaTimeRange leftRange,
                                                        MediaTimeRange rightRange);

// Edit `topics` in place and fill the sets of `result`; throw TopicEditingError.
void merge(const TopicEditOperation::Merge& operation, std::vector<MeetingTopic>& topics, TopicEditResult& result);
void split(const TopicEditOperation::Split& operation, std::vector<MeetingTopic>& topics, TopicEditResult& result);

}  // namespace zentavo::meeting::topic_edits
