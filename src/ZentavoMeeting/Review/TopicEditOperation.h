/*
 * Describes a single change to a topic list as plain data, so that it can be built in one place
 * and applied in another. A static function wraps the arguments in the matching alternative of one
 * variant, and the code applying the edit reads that alternative. Nothing is checked while
 * building; an unknown topic or a blank title comes to light only when the edit is applied.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZentavoMeeting/Contracts/MeetingTopic.h"

namespace zentavo::meeting {

// Names and describes the two topics a split creates.
struct TopicSplitDefinition {
    // Both identifiers must differ from each other and from those already in the list, including
    // the topic being split.
    TopicID leftID;
    std::string leftTitle;
    std::string leftSummary;
    TopicID rightID;
    std::string rightTitle;
    std::string rightSummary;

    friend bool operator==(const TopicSplitDefinition&, const TopicSplitDefinition&) = default;
};

// One edit of a meeting's topic list. Values only; no JSON form.
struct TopicEditOperation {
    struct Add {
        MeetingTopic topic;
        std::optional<std::int64_t> at;
        friend bool operator==(const Add&, const Add&) = default;
    };
    struct Remove {
        TopicID id;
        friend bool operator==(const Remove&, const Remove&) = default;
    };
    struct Rename {
        TopicID id;
        std::string title;
        friend bool operator==(const Rename&, const Rename&) = default;
    };
    struct Reorder {
        TopicID id;
        std::int64_t toIndex = 0;
        friend bool operator==(const Reorder&, const Reorder&) = default;
    };
    struct Merge {
        // Repeated identifiers count once, and at least two distinct ones must remain. Their order
        // has no effect on the merged topic.
        std::vector<TopicID> topicIDs;
        TopicID mergedID;
        std::string title;
        std::string summary;
        friend bool operator==(const Merge&, const Merge&) = default;
    };
    struct Split {
        TopicID topicID;
        // Measured on the same timeline as the topic's range, and must fall strictly between its
        // start and end.
        MediaTimestamp at;
        TopicSplitDefinition definition;
        friend bool operator==(const Split&, const Split&) = default;
    };

    // Holds exactly one of the alternatives.
    std::variant<Add, Remove, Rename, Reorder, Merge, Split> value;

    static TopicEditOperation add(MeetingTopic topic, std::optional<std::int64_t> at = std::nullopt) { return {Add{std::move(topic), at}}; }
    static TopicEditOperation remove(TopicID id) { return {Remove{std::move(id)}}; }
    static TopicEditOperation rename(TopicID id, std::string title) { return {Rename{std::move(id), std::move(title)}}; }
    static TopicEditOperation reorder(TopicID id, std::int64_t toIndex) { return {Reorder{std::move(id), toIndex}}; }
    static TopicEditOperation merge(std::vector<TopicID> topicIDs, TopicID mergedID, std::string title, std::string summary) {
        return {Merge{std::move(topicIDs), std::move(mergedID), std::move(title), std::move(summary)}};
    }
    static TopicEditOperation split(TopicID topicID, MediaTimestamp at, TopicSplitDefinition definition) {
        return {Split{std::move(topicID), at, std::move(definition)}};
    }

    friend bool operator==(const TopicEditOperation&, const TopicEditOperation&) = default;
};

}  // namespace zentavo::meeting
