/*
 * Pins down what MeetingTopicEditor does to a list of topics: the resulting order, the sets of
 * created, removed and invalidated IDs, and the exact message when it refuses. Edits run through
 * apply, which supplies the fixture transcript and duration, or through applyError, which turns a
 * refusal into a value. The validator's table calls validate directly on topics and a transcript
 * it has damaged. Since only the first problem is reported, several rows hold two faults to fix
 * the order of the checks.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ReviewFixtures.h"
#include "ZentavoMeeting/Review/MeetingTopicEditor.h"

namespace zentavo::meeting {
namespace {

using namespace review_fixtures;
using Op = TopicEditOperation;

TopicEditResult apply(const Op& op, const std::vector<MeetingTopic>& topics = threeTopics()) {
    return MeetingTopicEditor::apply(op, topics, fx::transcript(), duration);
}

// Empty when the edit goes through; otherwise the error it was refused with.
std::optional<TopicEditingError> applyError(const Op& op, const std::vector<MeetingTopic>& topics = threeTopics()) {
    return editingError([&] { (void)apply(op, topics); });
}

// An added topic is reported both as created and as invalidated, while a removed one appears only
// in the removed set. Renaming and reordering leave all three sets empty.
TEST(MeetingTopicEditor, ListEditsPlaceTopicsAndReportTheirSets) {
    struct Row {
        const char* name;
        Op op;
        std::vector<std::string> order;
        TopicIDSet invalidated, created, removed;
    };
    // With three topics, adding at index 3 is the same as giving no index. For a reorder the index
    // is the place in the finished list: t0 moved to 2 gives t1, t2, t0.
    const std::vector<Row> rows{
        {"add at end", Op::add(fx::topic("new")), {"t0", "t1", "t2", "new"}, idSet({"new"}), idSet({"new"}), {}},
        {"add at count", Op::add(fx::topic("new"), 3), {"t0", "t1", "t2", "new"}, idSet({"new"}), idSet({"new"}), {}},
        {"add at 0", Op::add(fx::topic("new"), 0), {"new", "t0", "t1", "t2"}, idSet({"new"}), idSet({"new"}), {}},
        {"remove", Op::remove(TopicID("t1")), {"t0", "t2"}, {}, {}, idSet({"t1"})},
        {"rename", Op::rename(TopicID("t1"), "  New name \n"), {"t0", "t1", "t2"}, {}, {}, {}},
        {"reorder to end", Op::reorder(TopicID("t0"), 2), {"t1", "t2", "t0"}, {}, {}, {}},
        {"reorder to front", Op::reorder(TopicID("t2"), 0), {"t2", "t0", "t1"}, {}, {}, {}},
    };
    for (const Row& row : rows) {
        const TopicEditResult result = apply(row.op);
        EXPECT_EQ(ids(result.topics), row.order) << row.name;
        EXPECT_EQ(result.invalidatedSelectionTopicIDs, row.invalidated) << row.name;
        EXPECT_EQ(result.createdTopicIDs, row.created) << row.name;
        EXPECT_EQ(result.removedTopicIDs, row.removed) << row.name;
    }
}

TEST(MeetingTopicEditor, RenameTrimsAndKeepsEverythingElseAddKeepsTheTopicAsGiven) {
    const auto renamed = apply(Op::rename(TopicID("t1"), "  New name \n"));
    // Starting from a fresh fixture topic and changing only the title makes the comparison fail if
    // the rename touches the time range, the evidence or anything else.
    MeetingTopic expected = fx::topic("t1");
    expected.title = "New name";
    EXPECT_EQ(renamed.topics[1], expected);

    // Blanks around a title that has other text are no reason to refuse an added topic, and they
    // are stored untrimmed.
    MeetingTopic padded = fx::topic("new");
    padded.title = "  padded  ";
    EXPECT_EQ(apply(Op::add(padded)).topics.back(), padded);
}

TEST(MeetingTopicEditor, RefusedEditsGiveTheFirstProblem) {
    MeetingTopic blank = fx::topic("blank");
    blank.title = "   ";
    struct Row {
        const char* name;
        Op op;
        std::string message;
    };
    // The rows with two faults fix the order of checks. Adding t1 again at index 99 reports the ID
    // before the index, a blank rename of zz reports the title before the lookup, and moving zz to
    // 7 reports the lookup before the index. Index 3 is refused for a reorder, though an add
    // accepts it, because the last place among three topics is 2.
    const std::vector<Row> rows{
        {"add past the end", Op::add(fx::topic("new"), 4), "Topic index 4 is invalid."},
        {"add before the start", Op::add(fx::topic("new"), -1), "Topic index -1 is invalid."},
        {"add a duplicate at a bad index", Op::add(fx::topic("t1"), 99), "Topic ID 't1' is already in use."},
        {"add a blank title", Op::add(blank), "Topic 'blank' is invalid: title is empty"},
        {"remove unknown", Op::remove(TopicID("zz")), "Topic 'zz' was not found."},
        {"rename blank unknown", Op::rename(TopicID("zz"), " \n\t"), "Topic titles cannot be empty."},
        {"rename unknown", Op::rename(TopicID("zz"), "x"), "Topic 'zz' was not found."},
        {"reorder to count", Op::reorder(TopicID("t0"), 3), "Topic index 3 is invalid."},
        {"reorder unknown at bad index", Op::reorder(TopicID("zz"), 7), "Topic 'zz' was not found."},
    };
    for (const Row& row : rows) {
        const auto error = applyError(row.op);
        ASSERT_TRUE(error.has_value()) << row.name;
        EXPECT_EQ(error->message(), row.message) << row.name;
    }

    // A faulty input list cannot be edited at all, not even by removing the faulty topic.
    std::vector<MeetingTopic> faulty = threeTopics();
    faulty[1].title = " ";
    EXPECT_EQ(applyError(Op::remove(TopicID("t1")), faulty)->message(), "Topic 't1' is invalid: title is empty");
}

// Each row damages its own copy of valid topics and transcript, then names the first message
// expected, or none where the change is still valid.
TEST(MeetingTopicEditor, ValidatorChecksInItsFixedOrder) {
    struct Row {
        const char* name;
        // Takes both by reference because some rows have to change the transcript as well as the
        // topics.
        std::function<void(std::vector<MeetingTopic>&, MeetingTranscript&)> breakIt;
        std::optional<std::string> message;
    };
    // Limits are tested on both sides. A topic may end at 600'000, the duration, but not at
    // 600'001, and 5 to 5 is refused as empty. Evidence from 1'000 to 2'000 may touch evidence
    // that starts at 2'000, while an end of 2'001 overlaps it.
    const std::vector<Row> rows{
        {"duplicated segment ids, no topics",
         [](auto& t, auto& tr) {
             // Without topics nothing but the transcript can be at fault, which shows that it is
             // checked even for an empty list.
             t.clear();
             tr.segments.push_back(tr.segments[0]);
         },
         "The transcript is invalid: segment IDs are duplicated"},
        {"duplicate topic", [](auto& t, auto&) { t[2].id = TopicID("t0"); }, "Topic ID 't0' is already in use."},
        {"ends at the duration", [](auto& t, auto&) { t[0].timeRange = fx::range(0, 600'000); }, std::nullopt},
        {"ends after the duration", [](auto& t, auto&) { t[0].timeRange = fx::range(0, 600'001); },
         "Topic 't0' is invalid: time range is outside the recording"},
        {"empty range", [](auto& t, auto&) { t[0].timeRange = fx::range(5, 5); }, "Topic 't0' is invalid: time range is outside the recording"},
        {"touching evidence", [](auto& t, auto&) { t[0].evidence = {fx::evidence("a", "seg-1", 1'000, 2'000), fx::evidence("b", "seg-1", 2'000, 3'000)}; },
         std::nullopt},
        {"overlapping evidence",
         [](auto& t, auto&) { t[0].evidence = {fx::evidence("a", "seg-1", 1'000, 2'001), fx::evidence("b", "seg-1", 2'000, 3'000)}; },
         "Evidence 'b' is invalid: range overlaps another evidence item"},
        {"overlap across segments",
         [](auto& t, auto& tr) {
             // The added segment covers 0 to 10'000, so the second item lies inside its own
             // segment. The ranges still overlap from 2'000 to 2'001, but that counts only between
             // items of the same segment.
             tr.segments.push_back(fx::segment("seg-3", 0, 10'000));
             t[0].evidence = {fx::evidence("a", "seg-1", 1'000, 2'001), fx::evidence("b", "seg-3", 2'000, 3'000)};
         },
         std::nullopt},
        {"duplicated evidence id in one list",
         [](auto& t, auto&) { t[0].evidence = {fx::evidence("a", "seg-1", 1'000, 2'000), fx::evidence("a", "seg-1", 3'000, 4'000)}; },
         "Evidence 'a' is invalid: identifier is duplicated"},
        {"same evidence id in topic and insight", [](auto& t, auto&) { t[0].decisions[0].evidence[0].id = t[0].evidence[0].id; }, std::nullopt},
        {"missing segment", [](auto& t, auto&) { t[0].evidence[0].segmentID = TranscriptSegmentID("nope"); },
         "Evidence 'ev-1' is invalid: transcript segment is missing"},
        {"evidence outside its topic",
         [](auto& t, auto&) {
             // Shortening the topic leaves ev-1 outside it. The decisions, action items and
             // questions are cleared so that only the topic's own evidence can cause the error.
             t[0].timeRange = fx::range(0, 3'500);
             t[0].decisions.clear();
             t[0].actionItems.clear();
             t[0].openQuestions.clear();
         },
         "Evidence 'ev-1' is invalid: time range is outside its segment or topic"},
        {"blank insight without evidence",
         [](auto& t, auto&) {
             // Both the text and the evidence are missing; the empty text is the one reported.
             t[0].decisions[0].text = " ";
             t[0].decisions[0].evidence.clear();
         },
         "Topic 't0' is invalid: an insight is empty"},
        {"question without evidence checked after decisions",
         [](auto& t, auto&) {
             // The question lacks evidence and the action item lacks text. The message is about
             // the question, so open questions are checked before action items.
             t[0].openQuestions[0].evidence.clear();
             t[0].actionItems[0].text = "";
         },
         "Topic 't0' is invalid: an insight has no timestamp evidence"},
        {"action without evidence", [](auto& t, auto&) { t[0].actionItems[0].evidence.clear(); },
         "Topic 't0' is invalid: an action item has no timestamp evidence"},
    };
    for (const Row& row : rows) {
        // Fresh copies for each row keep one row's damage out of the next.
        auto topics = threeTopics();
        auto transcript = fx::transcript();
        row.breakIt(topics, transcript);
        const auto error = editingError([&] { MeetingTopicEditor::validate(topics, transcript, duration); });
        if (row.message) {
            ASSERT_TRUE(error.has_value()) << row.name;
            EXPECT_EQ(error->message(), *row.message) << row.name;
        } else {
            // The message is read only when the assertion fails, which is exactly when `error`
            // holds a value.
            EXPECT_FALSE(error.has_value()) << row.name << ": " << error->message();
        }
    }
}

}  // namespace
}  // namespace zentavo::meeting
