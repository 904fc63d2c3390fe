/*
 * Turns a topic editing error into a readable sentence, drawing only on the fields that its case
 * fills in.
 */
#include "ZentavoMeeting/Review/TopicEditingError.h"

namespace zentavo::meeting {

std::string TopicEditingError::message() const {
    switch (case_) {
        case Case::topicNotFound: return "Topic '" + identifier_ + "' was not found.";
        case Case::duplicateTopicID: return "Topic ID '" + identifier_ + "' is already in use.";
        case Case::invalidIndex: return "Topic index " + std::to_string(number_) + " is invalid.";
        // The number holds milliseconds here, while invalidIndex uses the same field for a list
        // index.
        case Case::invalidSplitPoint: return "The split point " + std::to_string(number_) + " ms must be inside the topic.";
        case Case::invalidTranscript: return "The transcript is invalid: " + reason_;
        case Case::invalidTopic: return "Topic '" + identifier_ + "' is invalid: " + reason_;
        case Case::invalidEvidence: return "Evidence '" + identifier_ + "' is invalid: " + reason_;
        case Case::emptyTitle: return "Topic titles cannot be empty.";
        case Case::invalidMergeSelection: return "At least two distinct existing topics are required for a merge.";
    }
    // Reached only if case_ is outside the enumeration.
    return {};
}

}  // namespace zentavo::meeting
