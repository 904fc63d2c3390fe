/*
 * Carries out the two edits that restructure a topic list: joining several topics into one and
 * cutting one topic in two. Each first runs its checks, then rebuilds evidence, decisions, action
 * items and questions, puts the outcome where the old topics stood and records the affected
 * identifiers in the result. Merging gathers the parts' evidence and folds what overlaps, while
 * splitting clips evidence at the cut and lets records follow it. Both change the caller's list in
 * place, and their own checks throw before that list is touched.
 */
#include "ZentavoMeeting/Review/TopicStructuralEdits.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "Foundation/Text/TextOperations.h"
#include "ZentavoMeeting/Contracts/TextRules.h"
#include "ZentavoMeeting/Review/TopicEditingError.h"

namespace zentavo::meeting::topic_edits {

namespace {

constexpr const char* ellipsisSeparator = " \u2026 ";

// Equal or empty excerpts add nothing, so no separator appears next to a missing text or between
// two copies of the same one.
std::string joinedExcerpt(const std::string& kept, const std::string& folded) {
    if (kept == folded) return kept;
    if (kept.empty()) return folded;
    if (folded.empty()) return kept;
    return kept + ellipsisSeparator + folded;
}

// Insights and action items fold alike: one record per identifier in first-seen order, the
// first keeping its text and provenance and gaining the later records' evidence.
template <class Record, class ID>
std::vector<Record> mergedRecords(const std::vector<Record>& records) {
    std::vector<Record> output;
    std::unordered_map<ID, std::size_t> positions;
    for (const Record& record : records) {
        // The size before the insertion is the index the new record is about to get. Indexes are
        // stored because pointers into output would break when the vector grows.
        const auto [it, inserted] = positions.emplace(record.id, output.size());
        if (inserted) {
            output.push_back(record);
            continue;
        }
        Record& kept = output[it->second];
        std::vector<TranscriptEvidence> evidence = kept.evidence;
        evidence.insert(evidence.end(), record.evidence.begin(), record.evidence.end());
        // Evidence is normalized only when a second record folds in; a record whose identifier
        // occurs once keeps its evidence as it was.
        kept.evidence = normalizedEvidence(std::move(evidence));
    }
    return output;
}

// Builds a new identifier from the old one, the side and the cut, so the same input gives the same
// result. "e1" cut at 90000 ms on the left becomes "e1.left-90000".
std::string suffixed(const std::string& id, const char* side, MediaTimestamp at) {
    return id + "." + side + "-" + std::to_string(at.milliseconds());
}

// Sends each record to the side or sides where its evidence lands. A record with evidence on both
// sides is copied to both, each copy holding only its own share. A record with evidence on neither
// side is in neither list.
template <class Record, class ID>
Sides<Record> partitionRecords(const std::vector<Record>& records, MediaTimeRange leftRange, MediaTimeRange rightRange) {
    Sides<Record> sides;
    const MediaTimestamp at = leftRange.end();
    for (const Record& record : records) {
        auto shares = partition(record.evidence, leftRange, rightRange);
        // Must be worked out before the shares are moved from below, since the right-hand branch
        // still relies on it.
        const bool both = !shares.left.empty() && !shares.right.empty();
        if (!shares.left.empty()) {
            Record left = record;
            left.evidence = std::move(shares.left);
            // Only a record that lands on both sides is renamed, which keeps the two copies apart.
            // A record on one side keeps its identifier.
            if (both) left.id = ID(suffixed(record.id.rawValue(), "left", at));
            sides.left.push_back(std::move(left));
        }
        if (!shares.right.empty()) {
            Record right = record;
            right.evidence = std::move(shares.right);
            if (both) right.id = ID(suffixed(record.id.rawValue(), "right", at));
            sides.right.push_back(std::move(right));
        }
    }
    return sides;
}

ArtifactProvenance derivedProvenance(Date createdAt, std::vector<std::string> inputs, const char* recipe) {
    ArtifactProvenance provenance;
    provenance.source = ProvenanceSource::derived;
    provenance.createdAt = createdAt;
    provenance.inputArtifactIDs = std::move(inputs);
    provenance.recipeVersion = recipe;
    return provenance;
}

bool containsTopic(const std::vector<MeetingTopic>& topics, const TopicID& id) {
    return std::any_of(topics.begin(), topics.end(), [&id](const MeetingTopic& topic) { return topic.id == id; });
}

}  // namespace

std::vector<TranscriptEvidence> normalizedEvidence(std::vector<TranscriptEvidence> evidence) {
    // Sorting by segment and then start puts pieces that could fold next to each other, so
    // comparing with the last output entry is enough. The identifier settles ties, so the entry
    // that survives a fold does not depend on input order.
    std::stable_sort(evidence.begin(), evidence.end(), [](const TranscriptEvidence& a, const TranscriptEvidence& b) {
        if (a.segmentID.rawValue() != b.segmentID.rawValue()) return a.segmentID.rawValue() < b.segmentID.rawValue();
        if (a.timeRange.start() != b.timeRange.start()) return a.timeRange.start() < b.timeRange.start();
        return a.id.rawValue() < b.id.rawValue();
    });
    std::vector<TranscriptEvidence> output;
    std::unordered_set<EvidenceID> identifiers;
    for (TranscriptEvidence& current : evidence) {
        if (!output.empty()) {
            TranscriptEvidence& last = output.back();
            // Ranges that only meet are folded too: 0 to 1000 ms and 1000 to 2000 ms in one
            // segment become 0 to 2000 ms.
            const bool touches = current.timeRange.start() == last.timeRange.end();
            if (last.segmentID == current.segmentID && (last.timeRange.overlaps(current.timeRange) || touches)) {
                // The larger end is needed because a later piece can lie inside the earlier one: 0
                // to 5000 ms with 1000 to 2000 ms must still end at 5000. The entry already in the
                // output keeps its identifier.
                last.timeRange = MediaTimeRange(std::min(last.timeRange.start(), current.timeRange.start()),
                                                std::max(last.timeRange.end(), current.timeRange.end()));
                last.excerpt = joinedExcerpt(last.excerpt, current.excerpt);
                continue;
            }
        }
        // A piece that did not fold but repeats an identifier already in the output is dropped, so
        // output identifiers stay unique. Identifiers of folded pieces are not recorded.
        if (!identifiers.insert(current.id).second) continue;
        output.push_back(std::move(current));
    }
    return output;
}

std::vector<MeetingInsight> mergedInsights(const std::vector<MeetingInsight>& insights) {
    return mergedRecords<MeetingInsight, InsightID>(insights);
}

std::vector<MeetingActionItem> mergedActions(const std::vector<MeetingActionItem>& actions) {
    return mergedRecords<MeetingActionItem, ActionItemID>(actions);
}

Sides<TranscriptEvidence> partition(const std::vector<TranscriptEvidence>& evidence, MediaTimeRange leftRange, MediaTimeRange rightRange) {
    Sides<TranscriptEvidence> sides;
    const MediaTimestamp at = leftRange.end();
    for (const TranscriptEvidence& item : evidence) {
        // Clips the item to each range by taking the later start and the earlier end. With ranges
        // 0 to 5000 and 5000 to 10000 ms, an item from 4000 to 7000 gives 4000 to 5000 on the left
        // and 5000 to 7000 on the right.
        const MediaTimestamp leftStart = std::max(item.timeRange.start(), leftRange.start());
        const MediaTimestamp leftEnd = std::min(item.timeRange.end(), leftRange.end());
        const MediaTimestamp rightStart = std::max(item.timeRange.start(), rightRange.start());
        const MediaTimestamp rightEnd = std::min(item.timeRange.end(), rightRange.end());
        // The comparison is strict, so an item ending exactly at the cut stays whole on the left
        // with its identifier, and no empty piece arises on the right.
        const bool hasLeft = leftStart < leftEnd;
        const bool hasRight = rightStart < rightEnd;
        if (hasLeft) {
            // The copy keeps the full excerpt, even when its time range is shortened; the text
            // itself is not cut.
            TranscriptEvidence left = item;
            left.timeRange = MediaTimeRange(leftStart, leftEnd);
            if (hasRight) left.id = EvidenceID(suffixed(item.id.rawValue(), "left", at));
            sides.left.push_back(std::move(left));
        }
        if (hasRight) {
            TranscriptEvidence right = item;
            right.timeRange = MediaTimeRange(rightStart, rightEnd);
            if (hasLeft) right.id = EvidenceID(suffixed(item.id.rawValue(), "right", at));
            sides.right.push_back(std::move(right));
        }
    }
    return sides;
}

Sides<MeetingInsight> partitionInsights(const std::vector<MeetingInsight>& insights, MediaTimeRange leftRange, MediaTimeRange rightRange) {
    return partitionRecords<MeetingInsight, InsightID>(insights, leftRange, rightRange);
}

Sides<MeetingActionItem> partitionActions(const std::vector<MeetingActionItem>& actions, MediaTimeRange leftRange,
                                          MediaTimeRange rightRange) {
    return partitionRecords<MeetingActionItem, ActionItemID>(actions, leftRange, rightRange);
}

void merge(const TopicEditOperation::Merge& operation, std::vector<MeetingTopic>& topics, TopicEditResult& result) {
    // The set removes repeats, so a request naming the same topic twice counts as one and is
    // refused.
    std::unordered_set<TopicID> selected(operation.topicIDs.begin(), operation.topicIDs.end());
    if (selected.size() < 2) throw TopicEditingError::invalidMergeSelection();
    for (const TopicID& id : selected) {
        // An unknown topic is reported as a bad merge selection here, whereas split reports
        // topicNotFound.
        if (!containsTopic(topics, id)) throw TopicEditingError::invalidMergeSelection();
    }
    // The topics to be merged are still in the list, so the new identifier cannot reuse one of
    // theirs.
    if (containsTopic(topics, operation.mergedID)) throw TopicEditingError::duplicateTopicID(operation.mergedID.rawValue());
    std::string title = trimming(operation.title);
    if (title.empty()) throw TopicEditingError::emptyTitle();

    std::vector<MeetingTopic> merged;
    std::vector<MeetingTopic> remaining;
    std::size_t position = topics.size();
    for (std::size_t i = 0; i < topics.size(); ++i) {
        if (selected.count(topics[i].id) != 0) {
            // The count of topics kept so far is the slot of the first merged one. Merging B and D
            // in A, B, C, D gives 1 at B and 2 at D; the minimum stays 1, and the result is A,
            // merged, C.
            position = std::min(position, remaining.size());
            merged.push_back(std::move(topics[i]));
        } else {
            remaining.push_back(std::move(topics[i]));
        }
    }

    // The list of parts cannot be empty here, because at least two distinct topics were found
    // above. It follows list order, not the order of the request.
    MeetingTopic topic{MeetingSchemaVersion::current(), operation.mergedID, std::move(title), operation.summary,
                       merged.front().timeRange, {}, {}, {}, {}, {}};
    std::vector<TranscriptEvidence> evidence;
    std::vector<MeetingInsight> decisions;
    std::vector<MeetingActionItem> actions;
    std::vector<MeetingInsight> questions;
    std::vector<std::string> inputs;
    Date latest = merged.front().provenance.createdAt;
    for (const MeetingTopic& part : merged) {
        topic.timeRange = topic.timeRange.unionHull(part.timeRange);
        evidence.insert(evidence.end(), part.evidence.begin(), part.evidence.end());
        decisions.insert(decisions.end(), part.decisions.begin(), part.decisions.end());
        actions.insert(actions.end(), part.actionItems.begin(), part.actionItems.end());
        questions.insert(questions.end(), part.openQuestions.begin(), part.openQuestions.end());
        inputs.push_back(part.id.rawValue());
        // The merged topic takes the newest creation time among its parts. No clock is read, so
        // repeating the same merge gives the same provenance.
        if (part.provenance.createdAt.timeIntervalSince1970 > latest.timeIntervalSince1970) latest = part.provenance.createdAt;
        result.invalidatedSelectionTopicIDs.insert(part.id);
        result.removedTopicIDs.insert(part.id);
    }
    // Normalized after all parts are gathered, so that evidence from different topics in the same
    // segment can fold together.
    topic.evidence = normalizedEvidence(std::move(evidence));
    topic.decisions = mergedInsights(decisions);
    topic.actionItems = mergedActions(actions);
    topic.openQuestions = mergedInsights(questions);
    topic.provenance = derivedProvenance(latest, std::move(inputs), "topic-merge-v1");

    remaining.insert(remaining.begin() + static_cast<std::ptrdiff_t>(position), std::move(topic));
    topics = std::move(remaining);
    // The new topic is listed along with its parts, so a selection stored under any of these
    // identifiers counts as invalidated.
    result.invalidatedSelectionTopicIDs.insert(operation.mergedID);
    result.createdTopicIDs.insert(operation.mergedID);
}

void split(const TopicEditOperation::Split& operation, std::vector<MeetingTopic>& topics, TopicEditResult& result) {
    const auto it = std::find_if(topics.begin(), topics.end(), [&](const MeetingTopic& topic) { return topic.id == operation.topicID; });
    if (it == topics.end()) throw TopicEditingError::topicNotFound(operation.topicID.rawValue());
    const MeetingTopic original = *it;
    const MediaTimestamp at = operation.at;
    // Both ends are excluded so that neither half is empty: for a topic from 0 to 10000 ms, cuts
    // at 0 and at 10000 are refused.
    if (!(original.timeRange.start() < at && at < original.timeRange.end())) throw TopicEditingError::invalidSplitPoint(at);
    const TopicSplitDefinition& definition = operation.definition;
    // Checked separately because two equal new identifiers would both pass the lookups below when
    // the list does not hold them yet.
    if (definition.leftID == definition.rightID) throw TopicEditingError::duplicateTopicID(definition.leftID.rawValue());
    if (containsTopic(topics, definition.leftID)) throw TopicEditingError::duplicateTopicID(definition.leftID.rawValue());
    if (containsTopic(topics, definition.rightID)) throw TopicEditingError::duplicateTopicID(definition.rightID.rawValue());
    std::string leftTitle = trimming(definition.leftTitle);
    std::string rightTitle = trimming(definition.rightTitle);
    if (leftTitle.empty() || rightTitle.empty()) throw TopicEditingError::emptyTitle();

    // The halves share the cut as end and start, which partition relies on when it reads the cut
    // from the left range's end.
    const MediaTimeRange leftRange(original.timeRange.start(), at);
    const MediaTimeRange rightRange(at, original.timeRange.end());
    // All four calls use the same ranges, so evidence held by both the topic and one of its
    // records gets the same new identifiers in each place.
    auto evidence = partition(original.evidence, leftRange, rightRange);
    auto decisions = partitionInsights(original.decisions, leftRange, rightRange);
    auto actions = partitionActions(original.actionItems, leftRange, rightRange);
    auto questions = partitionInsights(original.openQuestions, leftRange, rightRange);
    // Both halves share this provenance, which names the original topic as input and keeps its
    // creation time.
    const ArtifactProvenance provenance =
        derivedProvenance(original.provenance.createdAt, {original.id.rawValue()}, "topic-split-v1");

    MeetingTopic left{MeetingSchemaVersion::current(), definition.leftID,  std::move(leftTitle),         definition.leftSummary,
                      leftRange,                       std::move(evidence.left), std::move(decisions.left), std::move(actions.left),
                      std::move(questions.left),       provenance};
    MeetingTopic right{MeetingSchemaVersion::current(), definition.rightID,  std::move(rightTitle),         definition.rightSummary,
                       rightRange,                      std::move(evidence.right), std::move(decisions.right), std::move(actions.right),
                       std::move(questions.right),      provenance};
    // The position is saved as an index because erasing invalidates the iterator. The halves then
    // take the original's place, left before right.
    const auto index = it - topics.begin();
    topics.erase(topics.begin() + index);
    topics.insert(topics.begin() + index, {std::move(left), std::move(right)});

    result.invalidatedSelectionTopicIDs.insert({operation.topicID, definition.leftID, definition.rightID});
    result.removedTopicIDs.insert(operation.topicID);
    result.createdTopicIDs.insert({definition.leftID, definition.rightID});
}

}  // namespace zentavo::meeting::topic_edits
