#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Error.h"
#include "Foundation/Json/Coding.h"
#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/MeetingTopic.h"
#include "ZentavoMeeting/Contracts/TopicVisualSelection.h"
#include "ZentavoMeeting/Contracts/VisualCandidate.h"

namespace zentavo::meeting {

// A candidate offered for one topic, with the advisory proposal that ranked it (both advisory
// fields or neither).
struct RankedVisualCandidate {
    VisualCandidate candidate;
    std::optional<UnitConfidence> advisoryConfidence;
    std::optional<std::string> advisoryReason;

    friend bool operator==(const RankedVisualCandidate&, const RankedVisualCandidate&) = default;
    void encode(json::Encoder& encoder) const;
    static RankedVisualCandidate decode(const json::Decoder& decoder);
};

struct TopicVisualCandidateGroup {
    TopicID topicID;
    std::vector<RankedVisualCandidate> candidates;

    friend bool operator==(const TopicVisualCandidateGroup&, const TopicVisualCandidateGroup&) = default;
    void encode(json::Encoder& encoder) const;
    static TopicVisualCandidateGroup decode(const json::Decoder& decoder);
};

class VisualReviewError final : public Error {
public:
    enum class Case { topicNotFound, candidateNotFound, unsafeCandidate, wrongCandidateKind, candidateOutsideTopic, duplicateCandidateID };

    static VisualReviewError topicNotFound(const TopicID& id) { return {Case::topicNotFound, id.rawValue(), {}}; }
    static VisualReviewError candidateNotFound(const VisualCandidateID& id) { return {Case::candidateNotFound, id.rawValue(), {}}; }
    static VisualReviewError unsafeCandidate(const VisualCandidateID& id) { return {Case::unsafeCandidate, id.rawValue(), {}}; }
    static VisualReviewError wrongCandidateKind(VisualCandidateKind expected, VisualCandidateKind actual);
    static VisualReviewError candidateOutsideTopic(const VisualCandidateID& candidate, const TopicID& topic) {
        return {Case::candidateOutsideTopic, candidate.rawValue(), topic.rawValue()};
    }
    static VisualReviewError duplicateCandidateID(const VisualCandidateID& id) { return {Case::duplicateCandidateID, id.rawValue(), {}}; }

    [[nodiscard]] Case errorCase() const { return case_; }
    // The candidate or topic identifier, or the expected kind's name for wrongCandidateKind.
    [[nodiscard]] const std::string& first() const { return first_; }
    // The topic of candidateOutsideTopic, or the actual kind's name for wrongCandidateKind.
    [[nodiscard]] const std::string& second() const { return second_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const VisualReviewError& a, const VisualReviewError& b) {
        return a.case_ == b.case_ && a.first_ == b.first_ && a.second_ == b.second_;
    }

private:
    VisualReviewError(Case value, std::string first, std::string second)
        : case_(value), first_(std::move(first)), second_(std::move(second)) {}
    Case case_;
    std::string first_;
    std::string second_;
};

// The review step that prepares and records each topic's visual decision. Pure functions over
// values; storing the outcome in a bundle is the caller's.
namespace MeetingVisualReview {

// One group per topic, in topic order, its candidates ranked by advisory confidence, then time,
// then identifier. The padding has no default on purpose: callers decide how far around a topic
// to look.
[[nodiscard]] std::vector<TopicVisualCandidateGroup> groups(const std::vector<MeetingTopic>& topics,
                                                            const std::vector<VisualCandidate>& candidates,
                                                            std::int64_t paddingMilliseconds);

// Throw VisualReviewError: unknown topic, unknown candidate, unsafe candidate, wrong kind.
[[nodiscard]] TopicVisualSelection approveScreenshot(const TopicID& topicID, const VisualCandidateID& candidateID,
                                                     const std::vector<MeetingTopic>& topics, const std::vector<VisualCandidate>& candidates,
                                                     Date decidedAt, std::optional<std::string> caption, std::optional<std::string> note);
[[nodiscard]] TopicVisualSelection approveClip(const TopicID& topicID, const VisualCandidateID& candidateID,
                                               const std::vector<MeetingTopic>& topics, const std::vector<VisualCandidate>& candidates,
                                               Date decidedAt, std::optional<std::string> caption, std::optional<std::string> note);
[[nodiscard]] TopicVisualSelection chooseNoVisual(const TopicID& topicID, const std::vector<MeetingTopic>& topics, Date decidedAt,
                                                  std::optional<std::string> note);

// At most one selection per topic: those of `topicOrder` first in that order, then the rest by
// topic identifier.
[[nodiscard]] std::vector<TopicVisualSelection> replacing(const TopicVisualSelection& selection,
                                                          const std::vector<TopicVisualSelection>& selections,
                                                          const std::vector<TopicID>& topicOrder);

// Throw VisualReviewError, or VisualCandidateConstructionError for the hash or a missing thumbnail.
[[nodiscard]] VisualCandidate manualScreenshotCandidate(const VisualCandidateID& id, const TopicID& topicID, MediaTimestamp timestamp,
                                                        const MeetingAssetReference& asset, const std::string& perceptualHash,
                                                        const std::vector<MeetingTopic>& topics,
                                                        const std::vector<VisualCandidate>& existingCandidates,
                                                        const VisualCaptureContext& captureContext, Date createdAt);
[[nodiscard]] VisualCandidate manualClipCandidate(const VisualCandidateID& id, const TopicID& topicID, const MediaTimeRange& range,
                                                  const MeetingAssetReference& clipAsset,
                                                  const std::optional<MeetingAssetReference>& thumbnailAsset,
                                                  const std::string& perceptualHash, const std::vector<MeetingTopic>& topics,
                                                  const std::vector<VisualCandidate>& existingCandidates,
                                                  const VisualCaptureContext& captureContext, Date createdAt);

}  // namespace MeetingVisualReview

}  // namespace zentavo::meeting
