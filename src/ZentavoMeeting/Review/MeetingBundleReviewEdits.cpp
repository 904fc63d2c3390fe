/*
 * Derives new meeting bundles from an existing one, working on copies throughout. A topic edit
 * goes through the topic editor first, and the list it returns then decides which selections and
 * proposals are carried over. Anything that throws does so before a bundle is returned, so a
 * caller gets a complete result or none. Storing a visual review skips that filtering and puts
 * both lists in unchanged.
 */
#include "ZentavoMeeting/Review/MeetingBundleReviewEdits.h"

#include <unordered_set>

#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeeting/Review/MeetingTopicEditor.h"

namespace zentavo::meeting {

MeetingBundleTopicEditResult applyingTopicEdit(const MeetingBundle& bundle, const TopicEditOperation& operation, Date modifiedAt) {
    if (!bundle.transcript) {
        throw MeetingProcessingFailure(MeetingProcessingFailureCode::invalidInput, "A transcript is required before topics can be edited.",
                                       RetryDisposition::never(), std::nullopt, std::nullopt);
    }
    TopicEditResult edit = MeetingTopicEditor::apply(operation, bundle.topics, *bundle.transcript, bundle.recording.duration);

    // Built from the topics after the edit, so an added topic counts as surviving and a removed
    // one does not.
    std::unordered_set<TopicID> surviving;
    for (const MeetingTopic& topic : edit.topics) surviving.insert(topic.id);

    std::vector<TopicVisualSelection> selections;
    for (const TopicVisualSelection& selection : bundle.visualSelections) {
        // Surviving alone is not enough: adding topic T also marks T as invalidated, so a
        // selection already held under that ID is dropped, not attached to the new topic.
        if (surviving.count(selection.topicID) != 0 && edit.invalidatedSelectionTopicIDs.count(selection.topicID) == 0) {
            selections.push_back(selection);
        }
    }

    std::vector<VisualCandidate> candidates;
    candidates.reserve(bundle.visualCandidates.size());
    for (const VisualCandidate& candidate : bundle.visualCandidates) {
        std::vector<VisualRelevanceProposal> proposals;
        // Proposals are filtered by survival only, and a candidate left with none is still kept.
        for (const VisualRelevanceProposal& proposal : candidate.relevanceProposals()) {
            if (surviving.count(proposal.topicID) != 0) proposals.push_back(proposal);
        }
        candidates.emplace_back(candidate.schemaVersion(), candidate.id(), candidate.kind(), candidate.asset(), candidate.thumbnailAsset(),
                                candidate.frameTimestamp(), candidate.clipRange(), candidate.perceptualHash(), candidate.safety(),
                                candidate.captureContext(), std::move(proposals), candidate.provenance());
    }

    MeetingBundle edited = bundle;
    // Copied, not moved, because the edit is also returned whole below.
    edited.topics = edit.topics;
    edited.visualCandidates = std::move(candidates);
    edited.visualSelections = std::move(selections);
    edited.modifiedAt = modifiedAt;
    return {std::move(edited), std::move(edit)};
}

MeetingBundle replacingVisualReview(const MeetingBundle& bundle, std::vector<VisualCandidate> candidates,
                                    std::vector<TopicVisualSelection> selections, Date modifiedAt) {
    MeetingBundle edited = bundle;
    edited.visualCandidates = std::move(candidates);
    edited.visualSelections = std::move(selections);
    edited.modifiedAt = modifiedAt;
    return edited;
}

}  // namespace zentavo::meeting
