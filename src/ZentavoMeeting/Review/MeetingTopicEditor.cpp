/*
 * Applies one edit to a copy of a topic list and checks the whole list both before and after. The
 * first check lets the edit steps rely on unique topic IDs and sound evidence; the second catches
 * whatever the edit itself brought in. Each step changes the working list in place, and those that
 * create or remove topics also record the affected IDs in the result. The first broken rule
 * throws, so no partly edited list reaches the caller.
 */
#include "ZentavoMeeting/Review/MeetingTopicEditor.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "Foundation/Text/TextOperations.h"
#include "Foundation/Overloaded.h"
#include "ZentavoMeeting/Contracts/TextRules.h"
#include "ZentavoMeeting/Review/TopicStructuralEdits.h"

namespace zentavo::meeting {

namespace {

using SegmentIndex = std::unordered_map<TranscriptSegmentID, const TranscriptSegment*>;

// Returns end() when no topic has the ID, which callers must test before using the iterator. IDs
// are unique by the time this runs, so the first match is the only one.
std::vector<MeetingTopic>::iterator find(std::vector<MeetingTopic>& topics, const TopicID& id) {
    return std::find_if(topics.begin(), topics.end(), [&id](const MeetingTopic& topic) { return topic.id == id; });
}

// Checks one evidence list by itself: IDs must be unique within it, but the same ID may appear
// again in another list of the same topic. An empty list passes.
void validateEvidence(const std::vector<TranscriptEvidence>& evidence, const MeetingTopic& owner, const SegmentIndex& segments) {
    std::unordered_set<EvidenceID> seen;
    for (const TranscriptEvidence& item : evidence) {
        if (!seen.insert(item.id).second) throw TopicEditingError::invalidEvidence(item.id.rawValue(), "identifier is duplicated");
        const auto segment = segments.find(item.segmentID);
        if (segment == segments.end()) throw TopicEditingError::invalidEvidence(item.id.rawValue(), "transcript segment is missing");
        const MediaTimeRange& range = item.timeRange;
        // Evidence must lie inside both its segment and its topic. With a segment of 10-20 s and a
        // topic of 15-40 s, evidence at 16-18 s passes, while 12-18 s fails because it starts
        // before the topic.
        if (range.isEmpty() || !segment->second->timeRange.contains(range) || !owner.timeRange.contains(range)) {
            throw TopicEditingError::invalidEvidence(item.id.rawValue(), "time range is outside its segment or topic");
        }
    }
    // Compares each pair once and blames the later item. Overlap matters only within one segment,
    // so items citing different segments may cover the same time.
    for (std::size_t i = 0; i < evidence.size(); ++i) {
        for (std::size_t j = i + 1; j < evidence.size(); ++j) {
            if (evidence[i].segmentID == evidence[j].segmentID && evidence[i].timeRange.overlaps(evidence[j].timeRange)) {
                throw TopicEditingError::invalidEvidence(evidence[j].id.rawValue(), "range overlaps another evidence item");
            }
        }
    }
}

// Takes pointers so that records from several lists can be checked in one call without copying
// them. Evidence is mandatory here, and needs its own test because validateEvidence accepts an
// empty list.
template <class Record>
void validateRecords(const std::vector<const Record*>& records, const MeetingTopic& owner, const SegmentIndex& segments,
                     const char* emptyReason, const char* noEvidenceReason) {
    for (const Record* record : records) {
        if (detail::isBlank(record->text)) throw TopicEditingError::invalidTopic(owner.id.rawValue(), emptyReason);
        if (record->evidence.empty()) throw TopicEditingError::invalidTopic(owner.id.rawValue(), noEvidenceReason);
        validateEvidence(record->evidence, owner, segments);
    }
}

void add(const TopicEditOperation::Add& operation, std::vector<MeetingTopic>& topics, TopicEditResult& result) {
    if (find(topics, operation.topic.id) != topics.end()) throw TopicEditingError::duplicateTopicID(operation.topic.id.rawValue());
    const auto count = static_cast<std::int64_t>(topics.size());
    // Without a position the topic goes last. The count itself is a valid position: with three
    // topics, 0 to 3 are accepted and 3 appends.
    const std::int64_t position = operation.at.value_or(count);
    if (position < 0 || position > count) throw TopicEditingError::invalidIndex(position);
    topics.insert(topics.begin() + position, operation.topic);
    result.createdTopicIDs.insert(operation.topic.id);
    // Marks the ID so that a selection stored earlier under it is not taken over by the new topic.
    result.invalidatedSelectionTopicIDs.insert(operation.topic.id);
}

void remove(const TopicEditOperation::Remove& operation, std::vector<MeetingTopic>& topics, TopicEditResult& result) {
    const auto it = find(topics, operation.id);
    if (it == topics.end()) throw TopicEditingError::topicNotFound(operation.id.rawValue());
    topics.erase(it);
    result.removedTopicIDs.insert(operation.id);
}

void rename(const TopicEditOperation::Rename& operation, std::vector<MeetingTopic>& topics) {
    // Trimmed before the test, so a title of nothing but whitespace is rejected, and the stored
    // title has no outer whitespace.
    std::string title = trimming(operation.title);
    if (title.empty()) throw TopicEditingError::emptyTitle();
    const auto it = find(topics, operation.id);
    if (it == topics.end()) throw TopicEditingError::topicNotFound(operation.id.rawValue());
    it->title = std::move(title);
}

void reorder(const TopicEditOperation::Reorder& operation, std::vector<MeetingTopic>& topics) {
    const auto it = find(topics, operation.id);
    if (it == topics.end()) throw TopicEditingError::topicNotFound(operation.id.rawValue());
    const auto count = static_cast<std::int64_t>(topics.size());
    // The upper bound is exclusive, unlike in add, because the topic being moved is already part
    // of the count.
    if (operation.toIndex < 0 || operation.toIndex >= count) throw TopicEditingError::invalidIndex(operation.toIndex);
    // Taken out before the erase, which invalidates the iterator. The index refers to the list
    // without the moved topic: moving A to 2 in A, B, C, D leaves B, C, D and then gives B, C, A,
    // D.
    MeetingTopic moved = std::move(*it);
    topics.erase(it);
    topics.insert(topics.begin() + operation.toIndex, std::move(moved));
}

}  // namespace

void MeetingTopicEditor::validate(const std::vector<MeetingTopic>& topics, const MeetingTranscript& transcript,
                                  MediaTimestamp recordingDuration) {
    // Holds pointers into the transcript's segments, so it must not outlive this call.
    SegmentIndex segments;
    segments.reserve(transcript.segments.size());
    for (const TranscriptSegment& segment : transcript.segments) {
        if (!segments.emplace(segment.id, &segment).second) throw TopicEditingError::invalidTranscript("segment IDs are duplicated");
    }

    std::unordered_set<TopicID> seen;
    for (const MeetingTopic& topic : topics) {
        const std::string& id = topic.id.rawValue();
        if (!seen.insert(topic.id).second) throw TopicEditingError::duplicateTopicID(id);
        if (detail::isBlank(topic.title)) throw TopicEditingError::invalidTopic(id, "title is empty");
        // A topic may end exactly at the recording's end, but not after it.
        if (topic.timeRange.isEmpty() || topic.timeRange.end() > recordingDuration) {
            throw TopicEditingError::invalidTopic(id, "time range is outside the recording");
        }
        validateEvidence(topic.evidence, topic, segments);

        // Decisions and open questions share a type, so they are gathered into one list and
        // checked by the same rules.
        std::vector<const MeetingInsight*> insights;
        for (const auto& decision : topic.decisions) insights.push_back(&decision);
        for (const auto& question : topic.openQuestions) insights.push_back(&question);
        validateRecords(insights, topic, segments, "an insight is empty", "an insight has no timestamp evidence");

        std::vector<const MeetingActionItem*> actions;
        for (const auto& action : topic.actionItems) actions.push_back(&action);
        validateRecords(actions, topic, segments, "an action item is empty", "an action item has no timestamp evidence");
    }
}

TopicEditResult MeetingTopicEditor::apply(const TopicEditOperation& operation, const std::vector<MeetingTopic>& topics,
                                          const MeetingTranscript& transcript, MediaTimestamp recordingDuration) {
    validate(topics, transcript, recordingDuration);
    TopicEditResult result;
    result.topics = topics;
    // The visitor needs a handler for every kind of operation; a new kind without one does not
    // compile.
    std::visit(Overloaded{[&](const TopicEditOperation::Add& op) { add(op, result.topics, result); },
                          [&](const TopicEditOperation::Remove& op) { remove(op, result.topics, result); },
                          [&](const TopicEditOperation::Rename& op) { rename(op, result.topics); },
                          [&](const TopicEditOperation::Reorder& op) { reorder(op, result.topics); },
                          [&](const TopicEditOperation::Merge& op) { topic_edits::merge(op, result.topics, result); },
                          [&](const TopicEditOperation::Split& op) { topic_edits::split(op, result.topics, result); }},
               operation.value);
    // The add step looks only at the ID and position, so a new topic's title, time range and
    // evidence are first checked here.
    validate(result.topics, transcript, recordingDuration);
    return result;
}

}  // namespace zentavo::meeting
