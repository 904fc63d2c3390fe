/*
 * Groups visual candidates by topic for review, turns the user's decision into a selection, and
 * builds candidates captured by hand. The groups give the caller topic and candidate identifiers,
 * which the approving functions look up again in the lists they are passed, so those lists must
 * still hold them. The chosen selection then goes through replacing, which folds it into the
 * stored selections. No state is kept between calls, and a failed check throws VisualReviewError
 * before a result is built.
 */
#include "ZentavoMeeting/Review/MeetingVisualReview.h"

#include <algorithm>
#include <map>

#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Processing/VisualCandidateTimeMatcher.h"

namespace zentavo::meeting {

void RankedVisualCandidate::encode(json::Encoder& encoder) const {
    encoder.encode("candidate", candidate);
    encoder.encode("advisoryConfidence", advisoryConfidence);
    encoder.encode("advisoryReason", advisoryReason);
}

// Each advisory field stays empty when its key is absent, so a candidate without a matching
// proposal can be read back. The keys must stay the same as those in encode.
RankedVisualCandidate RankedVisualCandidate::decode(const json::Decoder& decoder) {
    auto candidate = decoder.decode<VisualCandidate>("candidate");
    const auto confidence = decoder.decodeIfPresent<UnitConfidence>("advisoryConfidence");
    auto reason = decoder.decodeIfPresent<std::string>("advisoryReason");
    return {std::move(candidate), confidence, std::move(reason)};
}

void TopicVisualCandidateGroup::encode(json::Encoder& encoder) const {
    encoder.encode("topicID", topicID);
    encoder.encode("candidates", candidates);
}

TopicVisualCandidateGroup TopicVisualCandidateGroup::decode(const json::Decoder& decoder) {
    auto topicID = decoder.decode<TopicID>("topicID");
    auto candidates = decoder.decode<std::vector<RankedVisualCandidate>>("candidates");
    return {std::move(topicID), std::move(candidates)};
}

// Both kinds are turned into their stored text here, because the error holds only strings. The
// order matters: message prints the first as expected and the second as received.
VisualReviewError VisualReviewError::wrongCandidateKind(VisualCandidateKind expected, VisualCandidateKind actual) {
    return {Case::wrongCandidateKind, std::string(storedValue(expected)), std::string(storedValue(actual))};
}

std::string VisualReviewError::message() const {
    switch (case_) {
        case Case::topicNotFound: return "Topic '" + first_ + "' was not found.";
        case Case::candidateNotFound: return "Visual candidate '" + first_ + "' was not found.";
        case Case::unsafeCandidate: return "Visual candidate '" + first_ + "' is not safe for review.";
        case Case::wrongCandidateKind: return "Expected a " + first_ + " candidate, received " + second_ + ".";
        case Case::candidateOutsideTopic: return "Visual candidate '" + first_ + "' is outside topic '" + second_ + "'.";
        case Case::duplicateCandidateID: return "Visual candidate ID '" + first_ + "' is already in use.";
    }
    // Reached only if case_ holds a value outside the enumeration. The switch has no default, so a
    // compiler can warn when a new case has no text.
    return {};
}

namespace {

// Returns a reference into the caller's vector, so it is valid only while that vector lives and is
// not changed. If two topics share an identifier, the first one is returned.
const MeetingTopic& requireTopic(const TopicID& id, const std::vector<MeetingTopic>& topics) {
    const auto it = std::find_if(topics.begin(), topics.end(), [&id](const MeetingTopic& topic) { return topic.id == id; });
    if (it == topics.end()) throw VisualReviewError::topicNotFound(id);
    return *it;
}

bool idInUse(const VisualCandidateID& id, const std::vector<VisualCandidate>& candidates) {
    return std::any_of(candidates.begin(), candidates.end(), [&id](const VisualCandidate& c) { return c.id() == id; });
}

RankedVisualCandidate ranked(const VisualCandidate& candidate, const TopicID& topicID) {
    const VisualRelevanceProposal* chosen = nullptr;
    for (const VisualRelevanceProposal& proposal : candidate.relevanceProposals()) {
        if (!(proposal.topicID == topicID)) continue;
        if (chosen == nullptr || proposal.confidence.value() > chosen->confidence.value() ||
            (proposal.confidence.value() == chosen->confidence.value() && proposal.reason < chosen->reason)) {
            chosen = &proposal;
        }
    }
    // No proposal names this topic, so both advisory fields stay empty together; groups then sorts
    // the candidate behind those with a confidence.
    if (chosen == nullptr) return {candidate, std::nullopt, std::nullopt};
    return {candidate, chosen->confidence, chosen->reason};
}

// Shared by approveScreenshot and approveClip. The order of the checks decides which error the
// caller sees: topic, candidate, safety, then kind. A clip that is not safeForReview, passed to
// approveScreenshot, is therefore reported as unsafeCandidate and not as wrongCandidateKind.
TopicVisualSelection approve(VisualCandidateKind kind, const TopicID& topicID, const VisualCandidateID& candidateID,
                             const std::vector<MeetingTopic>& topics, const std::vector<VisualCandidate>& candidates, Date decidedAt,
                             std::optional<std::string> caption, std::optional<std::string> note) {
    (void)requireTopic(topicID, topics);
    const auto it = std::find_if(candidates.begin(), candidates.end(), [&](const VisualCandidate& c) { return c.id() == candidateID; });
    if (it == candidates.end()) throw VisualReviewError::candidateNotFound(candidateID);
    if (it->safety() != VisualSafetyClassification::safeForReview) throw VisualReviewError::unsafeCandidate(candidateID);
    if (it->kind() != kind) throw VisualReviewError::wrongCandidateKind(kind, it->kind());
    // The two callers pass only screenshot or clip, so whatever is not a screenshot becomes a
    // clip. A further kind would need its own branch here.
    const auto selectionKind = kind == VisualCandidateKind::screenshot ? VisualSelectionKind::screenshot : VisualSelectionKind::clip;
    return TopicVisualSelection{topicID, selectionKind, candidateID, std::move(caption),
                                UserVisualApproval{VisualDecisionActor::user, decidedAt, std::move(note)}};
}

// Marks a candidate as made by the user, with the topic as its single input. The recipe text tells
// manual screenshots and manual clips apart.
ArtifactProvenance manualProvenance(const TopicID& topicID, Date createdAt, const char* recipe) {
    ArtifactProvenance provenance;
    provenance.source = ProvenanceSource::user;
    provenance.createdAt = createdAt;
    provenance.inputArtifactIDs = {topicID.rawValue()};
    provenance.recipeVersion = recipe;
    return provenance;
}

}  // namespace

std::vector<TopicVisualCandidateGroup> MeetingVisualReview::groups(const std::vector<MeetingTopic>& topics,
                                                                   const std::vector<VisualCandidate>& candidates,
                                                                   std::int64_t paddingMilliseconds) {
    std::vector<TopicVisualCandidateGroup> result;
    result.reserve(topics.size());
    for (const MeetingTopic& topic : topics) {
        std::vector<RankedVisualCandidate> group;
        // Each topic is matched against the full candidate list, so one candidate can appear in
        // several groups when padded ranges meet.
        for (const VisualCandidate& candidate : VisualCandidateTimeMatcher::candidates(candidates, topic.timeRange, paddingMilliseconds)) {
            group.push_back(ranked(candidate, topic.id));
        }
        std::stable_sort(group.begin(), group.end(), [](const RankedVisualCandidate& a, const RankedVisualCandidate& b) {
            // A missing confidence counts as -1.0, which places it below a confidence of zero. For
            // example, 0.9 at 5000 ms, none at 1000 ms and 0.9 at 2000 ms come out as 2000, 5000,
            // 1000.
            const double ca = a.advisoryConfidence ? a.advisoryConfidence->value() : -1.0;
            const double cb = b.advisoryConfidence ? b.advisoryConfidence->value() : -1.0;
            // The comparison is exact on purpose of ordering: a tolerance could make a equal b and
            // b equal c while a and c differ, which the sort does not allow.
            if (ca != cb) return ca > cb;
            const MediaTimestamp ta = a.candidate.representativeTimestamp();
            const MediaTimestamp tb = b.candidate.representativeTimestamp();
            if (ta != tb) return ta < tb;
            // The identifier settles the last tie, so candidates with the same confidence and time
            // keep a repeatable order whatever order they arrived in.
            return a.candidate.id().rawValue() < b.candidate.id().rawValue();
        });
        // A topic without candidates still gets a group, so the result has one entry per topic at
        // the same index.
        result.push_back({topic.id, std::move(group)});
    }
    return result;
}

TopicVisualSelection MeetingVisualReview::approveScreenshot(const TopicID& topicID, const VisualCandidateID& candidateID,
                                                            const std::vector<MeetingTopic>& topics,
                                                            const std::vector<VisualCandidate>& candidates, Date decidedAt,
                                                            std::optional<std::string> caption, std::optional<std::string> note) {
    return approve(VisualCandidateKind::screenshot, topicID, candidateID, topics, candidates, decidedAt, std::move(caption), std::move(note));
}

TopicVisualSelection MeetingVisualReview::approveClip(const TopicID& topicID, const VisualCandidateID& candidateID,
                                                      const std::vector<MeetingTopic>& topics, const std::vector<VisualCandidate>& candidates,
                                                      Date decidedAt, std::optional<std::string> caption, std::optional<std::string> note) {
    return approve(VisualCandidateKind::clip, topicID, candidateID, topics, candidates, decidedAt, std::move(caption), std::move(note));
}

TopicVisualSelection MeetingVisualReview::chooseNoVisual(const TopicID& topicID, const std::vector<MeetingTopic>& topics, Date decidedAt,
                                                         std::optional<std::string> note) {
    (void)requireTopic(topicID, topics);
    // The decision not to show a visual is stored as a selection of its own, with neither
    // candidate nor caption. That keeps it distinct from a topic that has no selection yet.
    return TopicVisualSelection{topicID, VisualSelectionKind::noVisual, std::nullopt, std::nullopt,
                                UserVisualApproval{VisualDecisionActor::user, decidedAt, std::move(note)}};
}

std::vector<TopicVisualSelection> MeetingVisualReview::replacing(const TopicVisualSelection& selection,
                                                                 const std::vector<TopicVisualSelection>& selections,
                                                                 const std::vector<TopicID>& topicOrder) {
    // Keyed by raw text so the leftovers come out sorted by identifier.
    std::map<std::string, TopicVisualSelection> keyed;
    // If the stored list holds several selections for one topic, the last one wins.
    for (const TopicVisualSelection& current : selections) keyed.insert_or_assign(current.topicID.rawValue(), current);
    // Inserted after the stored ones so that the new selection overrides an older one for its
    // topic.
    keyed.insert_or_assign(selection.topicID.rawValue(), selection);

    std::vector<TopicVisualSelection> result;
    for (const TopicID& topicID : topicOrder) {
        // Topics in the order list without a selection are skipped. With selections for A and C, a
        // new one for B and the order B, A, the result is B, A, C.
        const auto it = keyed.find(topicID.rawValue());
        if (it == keyed.end()) continue;
        result.push_back(std::move(it->second));
        // Erasing the entry keeps the loop below from returning the moved-from value, and a topic
        // repeated in topicOrder finds nothing the second time.
        keyed.erase(it);
    }
    for (auto& [topic, remaining] : keyed) result.push_back(std::move(remaining));
    return result;
}

VisualCandidate MeetingVisualReview::manualScreenshotCandidate(const VisualCandidateID& id, const TopicID& topicID,
                                                               MediaTimestamp timestamp, const MeetingAssetReference& asset,
                                                               const std::string& perceptualHash, const std::vector<MeetingTopic>& topics,
                                                               const std::vector<VisualCandidate>& existingCandidates,
                                                               const VisualCaptureContext& captureContext, Date createdAt) {
    const MeetingTopic& topic = requireTopic(topicID, topics);
    // The topic is looked up first because its time range is needed here. A moment outside that
    // range is refused without any padding, unlike the matching in groups.
    if (!topic.timeRange.contains(timestamp)) throw VisualReviewError::candidateOutsideTopic(id, topicID);
    if (idInUse(id, existingCandidates)) throw VisualReviewError::duplicateCandidateID(id);
    // A screenshot carries a timestamp and neither a thumbnail nor a range. It is created as
    // safeForReview, the classification approve insists on, so it can be selected once the caller
    // adds it to the candidate list.
    return VisualCandidate(MeetingSchemaVersion::current(), id, VisualCandidateKind::screenshot, asset, std::nullopt, timestamp,
                           std::nullopt, perceptualHash, VisualSafetyClassification::safeForReview, captureContext, {},
                           manualProvenance(topicID, createdAt, "manual-screenshot-v1"));
}

VisualCandidate MeetingVisualReview::manualClipCandidate(const VisualCandidateID& id, const TopicID& topicID, const MediaTimeRange& range,
                                                         const MeetingAssetReference& clipAsset,
                                                         const std::optional<MeetingAssetReference>& thumbnailAsset,
                                                         const std::string& perceptualHash, const std::vector<MeetingTopic>& topics,
                                                         const std::vector<VisualCandidate>& existingCandidates,
                                                         const VisualCaptureContext& captureContext, Date createdAt) {
    const MeetingTopic& topic = requireTopic(topicID, topics);
    // The whole clip must lie inside the topic. An empty range is refused with the same error,
    // even when its position falls within the topic.
    if (range.isEmpty() || !topic.timeRange.contains(range)) throw VisualReviewError::candidateOutsideTopic(id, topicID);
    // The identifier must be new among the existing candidates, since approve finds a candidate by
    // identifier and takes the first match.
    if (idInUse(id, existingCandidates)) throw VisualReviewError::duplicateCandidateID(id);
    // The candidate's own construction reports a missing thumbnail before a malformed hash.
    return VisualCandidate(MeetingSchemaVersion::current(), id, VisualCandidateKind::clip, clipAsset, thumbnailAsset, std::nullopt, range,
                           perceptualHash, VisualSafetyClassification::safeForReview, captureContext, {},
                           manualProvenance(topicID, createdAt, "manual-clip-v1"));
}

}  // namespace zentavo::meeting
