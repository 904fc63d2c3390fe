/*
 * Checks how an edit of the topics or of the visual review carries through a whole MeetingBundle.
 * One fixture bundle, holding selections and proposals for topics it has and for one it lacks,
 * goes through applyingTopicEdit or replacingVisualReview. Small helpers then reduce the result to
 * topic IDs that a table can compare. The edit must also stamp the modification time, leave
 * unrelated fields alone and let refusals out as exceptions.
 */
#include <gtest/gtest.h>

#include "ReviewFixtures.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeeting/Review/MeetingBundleReviewEdits.h"
#include "ZentavoMeeting/Review/MeetingTopicEditor.h"

namespace zentavo::meeting {
namespace {

using namespace review_fixtures;
using Op = TopicEditOperation;

// The fraction makes a modification time that was cut to whole numbers fail the equality checks.
constexpr Date editedAt{1766000000.75};

// Topics t0, t1, t2 with selections for t0, t1, a stray topic and t2; candidates with proposals
// for t1 only, for t0 and t2, and for the stray topic the bundle lacks.
MeetingBundle reviewedBundle() {
    MeetingBundle bundle = fx::bundle();
    bundle.topics = threeTopics();
    bundle.visualCandidates = {withProposals(fx::screenshot("only-t1", 5'000), {proposal("t1", 0.5)}),
                               withProposals(fx::screenshot("t0-t2", 6'000), {proposal("t0", 0.3), proposal("t2", 0.9)}),
                               withProposals(fx::clip("plain", 12'000, 15'000), {proposal("stray", 0.2)})};
    // The stray selection sits between t1 and t2, so the expected lists also show that dropping it
    // leaves the others in order.
    bundle.visualSelections = {fx::selection("t0", VisualSelectionKind::screenshot, "t0-t2"),
                               fx::selection("t1", VisualSelectionKind::noVisual, std::nullopt),
                               fx::selection("stray", VisualSelectionKind::noVisual, std::nullopt),
                               fx::selection("t2", VisualSelectionKind::clip, "plain")};
    return bundle;
}

// Keeps the stored order and any duplicates, so comparing the result checks both.
std::vector<std::string> selectionTopics(const MeetingBundle& bundle) {
    std::vector<std::string> result;
    for (const auto& s : bundle.visualSelections) result.push_back(s.topicID.rawValue());
    return result;
}

// A candidate without proposals still adds an empty inner list, so the position in the result
// tells which candidate lost its proposals.
std::vector<std::vector<std::string>> proposalTopics(const MeetingBundle& bundle) {
    std::vector<std::vector<std::string>> result;
    for (const auto& c : bundle.visualCandidates) {
        result.emplace_back();
        for (const auto& p : c.relevanceProposals()) result.back().push_back(p.topicID.rawValue());
    }
    return result;
}

// Every row starts from the same unedited bundle, so no row depends on another. Even a rename is
// expected to clear the stray selection, and the stray proposal goes too unless the edit adds that
// very topic.
TEST(MeetingBundleReviewEdits, TopicEditsRepairSelectionsAndProposals) {
    using Topics = std::vector<std::vector<std::string>>;
    struct Row {
        const char* name;
        Op op;
        std::vector<std::string> selections;
        Topics proposals;
    };
    // Replaced topics hand nothing on to their successors. Merging t0 and t2 into m leaves only
    // t1's selection and proposal, and splitting t1 into L and R leaves those of t0 and t2.
    const std::vector<Row> rows{
        {"rename keeps everything", Op::rename(TopicID("t1"), "New"), {"t0", "t1", "t2"}, {{"t1"}, {"t0", "t2"}, {}}},
        {"reorder keeps everything", Op::reorder(TopicID("t2"), 0), {"t0", "t1", "t2"}, {{"t1"}, {"t0", "t2"}, {}}},
        {"remove drops selection and proposals", Op::remove(TopicID("t1")), {"t0", "t2"}, {{}, {"t0", "t2"}, {}}},
        // The stray topic now exists: its proposal stays, its old selection is invalidated all the same.
        {"adding the stray topic invalidates its selection", Op::add(fx::topic("stray")), {"t0", "t1", "t2"}, {{"t1"}, {"t0", "t2"}, {"stray"}}},
        {"merge", Op::merge({TopicID("t0"), TopicID("t2")}, TopicID("m"), "Merged", ""), {"t1"}, {{"t1"}, {}, {}}},
        {"split", Op::split(TopicID("t1"), MediaTimestamp(10'000), TopicSplitDefinition{TopicID("L"), "L", "", TopicID("R"), "R", ""}),
         {"t0", "t2"}, {{}, {"t0", "t2"}, {}}},
    };
    const MeetingBundle bundle = reviewedBundle();
    for (const Row& row : rows) {
        const auto result = applyingTopicEdit(bundle, row.op, editedAt);
        EXPECT_EQ(selectionTopics(result.bundle), row.selections) << row.name;
        EXPECT_EQ(proposalTopics(result.bundle), row.proposals) << row.name;
        EXPECT_EQ(result.bundle.modifiedAt, editedAt) << row.name;
        EXPECT_EQ(result.bundle.createdAt, bundle.createdAt) << row.name;
        EXPECT_EQ(result.bundle.analysisDraft, bundle.analysisDraft) << row.name;
        // The reported edit must equal what the editor itself returns for the same topics, so the
        // bundle function may not add or lose anything. Dereferencing the transcript relies on the
        // fixture bundle having one.
        EXPECT_EQ(result.edit, MeetingTopicEditor::apply(row.op, bundle.topics, *bundle.transcript, bundle.recording.duration)) << row.name;
        EXPECT_EQ(result.bundle.topics, result.edit.topics) << row.name;
    }
}

TEST(MeetingBundleReviewEdits, RefusalsPassThroughAndLeaveNoResult) {
    MeetingBundle withoutTranscript = reviewedBundle();
    withoutTranscript.transcript.reset();
    // The new title is blank as well, so getting the transcript failure shows that the transcript
    // is checked before the edit itself.
    try {
        (void)applyingTopicEdit(withoutTranscript, Op::rename(TopicID("t1"), " "), editedAt);
        FAIL() << "edited without a transcript";
    } catch (const MeetingProcessingFailure& failure) {
        // Compares the whole failure, including that a retry is never useful and that both
        // optional details are absent.
        EXPECT_EQ(failure, MeetingProcessingFailure(MeetingProcessingFailureCode::invalidInput,
                                                    "A transcript is required before topics can be edited.", RetryDisposition::never(),
                                                    std::nullopt, std::nullopt));
    }
    // With a transcript present, the editor's own error type comes out unwrapped.
    EXPECT_THROW((void)applyingTopicEdit(reviewedBundle(), Op::remove(TopicID("zz")), editedAt), TopicEditingError);
}

TEST(MeetingBundleReviewEdits, ReplacingVisualReviewStoresTheListsAsGiven) {
    // The topics stay while both lists become empty, and no selection is filled in for them.
    // Comparing whole bundles catches a change to any field other than the two lists and the
    // modification time.
    const MeetingBundle bundle = reviewedBundle();
    MeetingBundle expected = bundle;
    expected.visualCandidates.clear();
    expected.visualSelections.clear();
    expected.modifiedAt = editedAt;
    EXPECT_EQ(replacingVisualReview(bundle, {}, {}, editedAt), expected);
}

}  // namespace
}  // namespace zentavo::meeting
