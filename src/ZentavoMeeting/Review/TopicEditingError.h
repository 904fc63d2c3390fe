/*
 * Reports why a topic edit or a topic list was refused, as one error type with a case and a few
 * shared fields. Static functions fill the fields that belong to their case and leave the others
 * empty or zero. Callers should look at errorCase first, since it decides what the remaining
 * values mean.
 */
#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Error.h"
#include "ZentavoMeeting/Contracts/MediaTimestamp.h"

namespace zentavo::meeting {

class TopicEditingError final : public Error {
public:
    enum class Case {
        topicNotFound,
        duplicateTopicID,
        invalidIndex,
        invalidSplitPoint,
        invalidTranscript,
        invalidTopic,
        invalidEvidence,
        emptyTitle,
        invalidMergeSelection,
    };

    static TopicEditingError topicNotFound(std::string id) { return {Case::topicNotFound, std::move(id), {}, 0}; }
    static TopicEditingError duplicateTopicID(std::string id) { return {Case::duplicateTopicID, std::move(id), {}, 0}; }
    static TopicEditingError invalidIndex(std::int64_t index) { return {Case::invalidIndex, {}, {}, index}; }
    // The timestamp is reduced to its milliseconds, so the error keeps only a plain number.
    static TopicEditingError invalidSplitPoint(MediaTimestamp at) { return {Case::invalidSplitPoint, {}, {}, at.milliseconds()}; }
    static TopicEditingError invalidTranscript(std::string reason) { return {Case::invalidTranscript, {}, std::move(reason), 0}; }
    static TopicEditingError invalidTopic(std::string id, std::string reason) { return {Case::invalidTopic, std::move(id), std::move(reason), 0}; }
    static TopicEditingError invalidEvidence(std::string id, std::string reason) {
        return {Case::invalidEvidence, std::move(id), std::move(reason), 0};
    }
    static TopicEditingError emptyTitle() { return {Case::emptyTitle, {}, {}, 0}; }
    static TopicEditingError invalidMergeSelection() { return {Case::invalidMergeSelection, {}, {}, 0}; }

    [[nodiscard]] Case errorCase() const { return case_; }
    // The raw text of the topic or evidence identifier, where the case carries one.
    [[nodiscard]] const std::string& identifier() const { return identifier_; }
    // Filled for invalidTranscript, invalidTopic and invalidEvidence, and empty for the other
    // cases.
    [[nodiscard]] const std::string& reason() const { return reason_; }
    // The index of invalidIndex, the milliseconds of invalidSplitPoint.
    [[nodiscard]] std::int64_t number() const { return number_; }
    [[nodiscard]] std::string message() const override;

    // Compares every field, so two errors of the same case with different identifiers are not
    // equal.
    friend bool operator==(const TopicEditingError& a, const TopicEditingError& b) {
        return a.case_ == b.case_ && a.identifier_ == b.identifier_ && a.reason_ == b.reason_ && a.number_ == b.number_;
    }

private:
    // Private, so that outside code has to go through the static functions, which pair each case
    // with its fields.
    TopicEditingError(Case value, std::string identifier, std::string reason, std::int64_t number)
        : case_(value), identifier_(std::move(identifier)), reason_(std::move(reason)), number_(number) {}

    Case case_;
    std::string identifier_;
    std::string reason_;
    // Zero when the case carries no number, but invalidIndex can also hold a real index of zero.
    std::int64_t number_;
};

}  // namespace zentavo::meeting
