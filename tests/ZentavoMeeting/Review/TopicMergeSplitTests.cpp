/*
 * Checks how topics are merged and split, from the evidence level up to whole topic lists. Merging
 * joins evidence that meets within one transcript segment and puts a single new topic where the
 * first source stood; splitting cuts evidence and records at one time point and leaves two
 * neighbours in place of the source. Each edit runs through MeetingTopicEditor::apply and is
 * judged by the new list and by the three ID sets returned with it. Refused edits are judged by
 * their exact message, which also fixes the order of the checks.
 */
#include <gtest/gtest.h>

#include "ReviewFixtures.h"
#include "ZentavoMeeting/Review/MeetingTopicEditor.h"
#include "ZentavoMeeting/Review/TopicStructuralEdits.h"

namespace zentavo::meeting {
namespace {

using namespace review_fixtures;
using Op = TopicEditOperation;

TranscriptEvidence evidence(const std::string& id, const std::string& segment, std::int64_t start, std::int64_t end, std::string excerpt) {
    TranscriptEvidence item = fx::evidence(id, segment, start, end);
    item.excerpt = std::move(excerpt);
    return item;
}

// Writes each item as id@start-end in milliseconds, so one list comparison covers identity, range
// and order, and a failure prints readably.
std::vector<std::string> evidenceIDs(const std::vector<TranscriptEvidence>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.id.rawValue() + "@" + std::to_string(item.timeRange.start().milliseconds()) + "-" +
                                                    std::to_string(item.timeRange.end().milliseconds()));
    return result;
}

TEST(TopicMerge, NormalizesEvidence) {
    using topic_edits::normalizedEvidence;
    struct Row {
        const char* name;
        std::vector<TranscriptEvidence> input;
        std::vector<std::string> expected;
        // Only the first output item's excerpt is compared, because that is the item that absorbs
        // others when a fold happens.
        std::string firstExcerpt;
    };
    // Ranges fold when the next one starts no later than the current end: 0-100 and 100-250 give
    // 0-250, while a start at 101 stays apart. The segment sorts before the start time, which is
    // why b at 50 in s1 precedes a at 0 in s2. In the last row a and b both start at 300, so the
    // lower ID a comes first and takes over b's end, giving a@300-400. A repeated ID that does not
    // touch is dropped without widening the range.
    const std::vector<Row> rows{
        {"touching fold", {evidence("a", "s1", 0, 100, "alpha"), evidence("b", "s1", 100, 250, "beta")}, {"a@0-250"}, "alpha \u2026 beta"},
        {"equal excerpts once", {evidence("a", "s1", 0, 100, "same"), evidence("b", "s1", 50, 150, "same")}, {"a@0-150"}, "same"},
        {"empty excerpt adds nothing", {evidence("a", "s1", 0, 100, ""), evidence("b", "s1", 90, 150, "beta")}, {"a@0-150"}, "beta"},
        {"gap keeps two", {evidence("a", "s1", 0, 100, "x"), evidence("b", "s1", 101, 200, "y")}, {"a@0-100", "b@101-200"}, "x"},
        {"segments never fold", {evidence("a", "s2", 0, 100, "x"), evidence("b", "s1", 50, 200, "y")}, {"b@50-200", "a@0-100"}, "y"},
        {"repeat elsewhere dropped", {evidence("a", "s1", 0, 100, "x"), evidence("a", "s1", 500, 600, "y")}, {"a@0-100"}, "x"},
        {"sorted by start then id", {evidence("b", "s1", 300, 400, "x"), evidence("c", "s1", 0, 10, "y"), evidence("a", "s1", 300, 350, "z")},
         {"c@0-10", "a@300-400"}, "y"},
    };
    for (const Row& row : rows) {
        // Every row yields at least one item, which front() below relies on; the empty input is
        // therefore checked after the loop.
        const auto output = normalizedEvidence(row.input);
        EXPECT_EQ(evidenceIDs(output), row.expected) << row.name;
        EXPECT_EQ(output.front().excerpt, row.firstExcerpt) << row.name;
    }
    EXPECT_TRUE(normalizedEvidence({}).empty());
}

TEST(TopicMerge, MergesTopicsInListOrderAtTheFirstPosition) {
    auto topics = threeTopics();
    // The merged range runs from the earliest start to the latest end: 0-9000 and 1000-20000 give
    // 0-20000.
    topics[0].timeRange = fx::range(0, 9'000);
    topics[2].timeRange = fx::range(1'000, 20'000);
    // The second source is made 30 seconds newer, to show that the merge keeps the latest creation
    // time and not the first topic's.
    topics[2].provenance.createdAt = fx::createdAt.addingTimeInterval(30);
    topics[2].decisions[0].evidence = {fx::evidence("dec-1-f", "seg-2", 15'000, 16'000)};
    topics[2].actionItems[0].owner = "Grace";
    // With t0's action items gone, the one left after the merge can only be t2's, recognisable by
    // its owner.
    topics[0].actionItems.clear();

    // The sources are named in reverse, t2 before t0, yet list order decides: m lands ahead of t1
    // and the provenance reads t0, t2. The padded title shows that trimming takes place, and the
    // empty summary is allowed.
    const auto result = MeetingTopicEditor::apply(Op::merge({TopicID("t2"), TopicID("t0")}, TopicID("m"), "  Merged ", ""), topics,
                                                  fx::transcript(), duration);
    EXPECT_EQ(ids(result.topics), (std::vector<std::string>{"m", "t1"}));
    const MeetingTopic& merged = result.topics[0];
    EXPECT_EQ(merged.title, "Merged");
    EXPECT_EQ(merged.summary, "");
    EXPECT_EQ(merged.timeRange, fx::range(0, 20'000));
    EXPECT_EQ(merged.provenance.source, ProvenanceSource::derived);
    EXPECT_EQ(merged.provenance.inputArtifactIDs, (std::vector<std::string>{"t0", "t2"}));
    EXPECT_EQ(merged.provenance.createdAt, topics[2].provenance.createdAt);
    EXPECT_EQ(merged.provenance.recipeVersion, std::optional<std::string>("topic-merge-v1"));
    // One decision with the first one's text and both evidence lists; one action item, t2's.
    ASSERT_EQ(merged.decisions.size(), 1u);
    EXPECT_EQ(merged.decisions[0].text, topics[0].decisions[0].text);
    EXPECT_EQ(merged.decisions[0].evidence.size(), 2u);
    ASSERT_EQ(merged.actionItems.size(), 1u);
    EXPECT_EQ(merged.actionItems[0].owner, std::optional<std::string>("Grace"));
    EXPECT_EQ(merged.evidence.size(), 1u);  // ev-1 twice, same range: folded

    // Selections are invalidated for the sources and for the new topic alike; t1, which the merge
    // did not touch, must stay out of all three sets.
    EXPECT_EQ(result.invalidatedSelectionTopicIDs, idSet({"t0", "t2", "m"}));
    EXPECT_EQ(result.createdTopicIDs, idSet({"m"}));
    EXPECT_EQ(result.removedTopicIDs, idSet({"t0", "t2"}));
}

TEST(TopicMerge, RefusedMerges) {
    // A repeated ID counts once and an unknown one does not count, so both leave fewer than two
    // topics. The third row has a taken ID and a blank title together, and the ID message wins, so
    // IDs are checked before titles. It also shows that a source's own ID cannot be reused,
    // although that source would disappear.
    const std::vector<std::pair<Op, std::string>> rows{
        {Op::merge({TopicID("t0"), TopicID("t0")}, TopicID("m"), "x", ""), "At least two distinct existing topics are required for a merge."},
        {Op::merge({TopicID("t0"), TopicID("zz")}, TopicID("m"), "x", ""), "At least two distinct existing topics are required for a merge."},
        {Op::merge({TopicID("t0"), TopicID("t1")}, TopicID("t1"), " ", ""), "Topic ID 't1' is already in use."},
        {Op::merge({TopicID("t0"), TopicID("t1")}, TopicID("m"), " \n", ""), "Topic titles cannot be empty."},
    };
    for (const auto& [op, message] : rows) {
        const auto error = editingError([&] { (void)MeetingTopicEditor::apply(op, threeTopics(), fx::transcript(), duration); });
        // Stops here when nothing was thrown, because the next line dereferences the optional.
        ASSERT_TRUE(error.has_value()) << message;
        EXPECT_EQ(error->message(), message);
    }
}

// One topic 0–60 s over one segment, with evidence e1 across the split point at 30 s.
struct SplitCase {
    MeetingTranscript transcript = fx::transcript();
    std::vector<MeetingTopic> topics;
    SplitCase() {
        // One long segment replaces the fixture's two, so a cut at 30 s falls inside a segment and
        // not on a segment border.
        transcript.segments = {fx::segment("seg-1", 0, 60'000)};
        MeetingTopic topic = fx::topic("t");
        topic.timeRange = fx::range(0, 60'000);
        // Against a cut at 30 s, e1 (25-35 s) crosses, e2 (20-25 s) lies wholly left and e3 (35-40
        // s) wholly right. The input is deliberately not in time order.
        topic.evidence = {fx::evidence("e1", "seg-1", 25'000, 35'000), fx::evidence("e2", "seg-1", 20'000, 25'000),
                          fx::evidence("e3", "seg-1", 35'000, 40'000)};
        topic.decisions = {fx::insight("early"), fx::insight("both")};
        // The first decision's evidence lies wholly left; the second's, 29-31 s, crosses the cut
        // and should put that decision on both sides.
        topic.decisions[0].evidence = {fx::evidence("d", "seg-1", 1'000, 2'000)};
        topic.decisions[1].evidence = {fx::evidence("d1", "seg-1", 29'000, 31'000)};
        // These two touch the cut exactly: the action item starts at 30 s and the question ends at
        // 30 s, so they pin which side owns the boundary.
        topic.actionItems[0].evidence = {fx::evidence("a", "seg-1", 30'000, 32'000)};
        topic.openQuestions[0].evidence = {fx::evidence("q", "seg-1", 10'000, 30'000)};
        // A neighbour stands first, so the halves must replace t at its own index and not at the
        // head of the list.
        topics = {fx::topic("before"), topic};
        topics[0].timeRange = fx::range(0, 60'000);
        // Moves the neighbour's evidence into seg-1, the only segment this transcript has.
        topics[0].evidence = {fx::evidence("ev-1", "seg-1", 3'000, 4'000)};
        topics[0].actionItems[0].evidence = {fx::evidence("x", "seg-1", 12'000, 13'000)};
    }
    // Only the values that the refusal rows vary are parameters; the left title is padded to
    // exercise trimming.
    TopicSplitDefinition definition(const char* left = "L", const char* right = "R", const char* rightTitle = "Right") const {
        return {TopicID(left), "  Left ", "left summary", TopicID(right), rightTitle, ""};
    }
};

TEST(TopicSplit, CutsEvidenceAndRecordsAtTheSplitPoint) {
    const SplitCase c;
    const auto result = MeetingTopicEditor::apply(Op::split(TopicID("t"), MediaTimestamp(30'000), c.definition()), c.topics, c.transcript,
                                                  duration);
    EXPECT_EQ(ids(result.topics), (std::vector<std::string>{"before", "L", "R"}));
    const MeetingTopic& left = result.topics[1];
    const MeetingTopic& right = result.topics[2];
    EXPECT_EQ(left.title, "Left");
    EXPECT_EQ(left.timeRange, fx::range(0, 30'000));
    EXPECT_EQ(right.timeRange, fx::range(30'000, 60'000));
    // Cut evidence gets the side and the split time added to its ID, so the two halves stay
    // distinct; uncut evidence keeps its ID. Input order is kept, with e1 ahead of the earlier e2,
    // unlike the sorted result of a merge.
    EXPECT_EQ(evidenceIDs(left.evidence), (std::vector<std::string>{"e1.left-30000@25000-30000", "e2@20000-25000"}));
    EXPECT_EQ(evidenceIDs(right.evidence), (std::vector<std::string>{"e1.right-30000@30000-35000", "e3@35000-40000"}));
    EXPECT_EQ(right.evidence[0].excerpt, "an excerpt");

    // A record follows its evidence: one-sided evidence moves it unchanged under its old ID, while
    // crossing evidence copies it to both sides under suffixed IDs.
    ASSERT_EQ(left.decisions.size(), 2u);
    EXPECT_EQ(left.decisions[0].id, InsightID("early"));
    EXPECT_EQ(left.decisions[1].id, InsightID("both.left-30000"));
    ASSERT_EQ(right.decisions.size(), 1u);
    EXPECT_EQ(right.decisions[0].id, InsightID("both.right-30000"));
    // The copy carries only its own side's share: 29000-31000 cut at 30000 leaves 30000-31000 on
    // the right.
    EXPECT_EQ(evidenceIDs(right.decisions[0].evidence), (std::vector<std::string>{"d1.right-30000@30000-31000"}));
    // Evidence starting exactly at the cut belongs to the right, and evidence ending exactly there
    // to the left, so neither is cut or copied.
    EXPECT_TRUE(left.actionItems.empty());
    EXPECT_EQ(right.actionItems[0].id, ActionItemID("act-1"));
    EXPECT_EQ(left.openQuestions[0].id, InsightID("q-1"));
    EXPECT_TRUE(right.openQuestions.empty());

    // Both halves share one provenance that names t as their only input.
    EXPECT_EQ(left.provenance, right.provenance);
    EXPECT_EQ(left.provenance.inputArtifactIDs, std::vector<std::string>{"t"});
    EXPECT_EQ(left.provenance.recipeVersion, std::optional<std::string>("topic-split-v1"));
    EXPECT_EQ(result.invalidatedSelectionTopicIDs, idSet({"t", "L", "R"}));
    EXPECT_EQ(result.createdTopicIDs, idSet({"L", "R"}));
    EXPECT_EQ(result.removedTopicIDs, idSet({"t"}));
}

TEST(TopicSplit, RefusedSplits) {
    const SplitCase c;
    struct Row {
        std::int64_t at;
        TopicSplitDefinition definition;
        std::string message;
    };
    // The split point must lie strictly between the topic's start and end, so 0 and 60000 both
    // fail. New IDs must differ from each other and from every listed topic, including t itself,
    // which the split would remove.
    const std::vector<Row> rows{
        {0, c.definition(), "The split point 0 ms must be inside the topic."},
        {60'000, c.definition(), "The split point 60000 ms must be inside the topic."},
        {30'000, c.definition("X", "X"), "Topic ID 'X' is already in use."},
        {30'000, c.definition("t", "R"), "Topic ID 't' is already in use."},
        {30'000, c.definition("L", "before"), "Topic ID 'before' is already in use."},
        {30'000, c.definition("L", "R", " "), "Topic titles cannot be empty."},
    };
    for (const Row& row : rows) {
        const auto error = editingError([&] {
            (void)MeetingTopicEditor::apply(Op::split(TopicID("t"), MediaTimestamp(row.at), row.definition), c.topics, c.transcript, duration);
        });
        ASSERT_TRUE(error.has_value()) << row.message;
        EXPECT_EQ(error->message(), row.message);
    }
    // An unknown topic is reported as such, although the split point and the definition are
    // otherwise usable.
    const auto missing = editingError([&] {
        (void)MeetingTopicEditor::apply(Op::split(TopicID("zz"), MediaTimestamp(1), c.definition()), c.topics, c.transcript, duration);
    });
    EXPECT_EQ(missing->message(), "Topic 'zz' was not found.");
}

}  // namespace
}  // namespace zentavo::meeting
