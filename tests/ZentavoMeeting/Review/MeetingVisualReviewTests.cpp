/*
 * Tests the path from visual candidates to a user's decision. Candidates are grouped and ranked
 * for each topic by its padded time range, a choice becomes a selection, and replacing puts that
 * selection into the stored list. Candidates captured by hand are built separately and checked
 * against their topic and the existing IDs. Refused calls are held as closures beside their
 * expected message and run by reviewError, so tables can pin down which fault is reported first.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Foundation/Json/Json.h"
#include "ReviewFixtures.h"
#include "ZentavoMeeting/Review/MeetingVisualReview.h"

namespace zentavo::meeting {
namespace {

using namespace review_fixtures;
namespace review = MeetingVisualReview;

// Lists the identifiers in ranked order, so one comparison covers both membership and ranking.
std::vector<std::string> candidateIDs(const TopicVisualCandidateGroup& group) {
    std::vector<std::string> result;
    for (const auto& ranked : group.candidates) result.push_back(ranked.candidate.id().rawValue());
    return result;
}

// Changes only the time range; everything else stays as the fixture topic has it.
MeetingTopic topicAt(const std::string& id, std::int64_t start, std::int64_t end) {
    MeetingTopic topic = fx::topic(id);
    topic.timeRange = fx::range(start, end);
    return topic;
}

// Returns the message of an Error that `body` throws. A call that throws nothing gives "no error",
// which then shows up as a mismatch in the table; an exception of another type escapes and fails
// the test.
template <class Body>
std::string reviewError(Body body) {
    try {
        body();
    } catch (const Error& error) {
        return error.message();
    }
    return "no error";
}

TEST(MeetingVisualReview, GroupsRankByAdvisoryConfidenceThenTimeThenIdentifier) {
    const std::vector<MeetingTopic> topics{topicAt("A", 10'000, 20'000), topicAt("B", 100'000, 110'000)};
    // The "late-none" screenshot lies in A's time but has a proposal only for B, so it counts as
    // having no confidence for A. A confidence of 0.0 is still a confidence and ranks above having
    // none.
    const std::vector<VisualCandidate> candidates{
        withProposals(fx::screenshot("late-none", 18'000), {proposal("B", 0.9)}),
        withProposals(fx::screenshot("early-none", 11'000), {}),
        withProposals(fx::screenshot("same-time-b", 11'000), {}),
        withProposals(fx::screenshot("zero", 19'000), {proposal("A", 0.0)}),
        withProposals(fx::screenshot("best", 15'000), {proposal("A", 0.4, "a"), proposal("A", 0.7, "z")}),
        withProposals(fx::screenshot("tie", 16'000), {proposal("A", 0.5, "second"), proposal("A", 0.5, "first")}),
        fx::clip("overlapping-clip", 5'000, 10'001),
        fx::screenshot("outside", 25'001),
    };
    // With a padding of 5'000, A reaches from 5'000 to 25'000, so the screenshot at 25'001 is left
    // out. B reaches from 95'000 to 115'000 and stays empty: a proposal alone does not bring a
    // candidate into a group.
    const auto groups = review::groups(topics, candidates, 5'000);
    ASSERT_EQ(groups.size(), 2u);
    // Confidences of 0.7, 0.5 and 0.0 come first. The rest follow by time: the clip from 5'000,
    // two screenshots at 11'000 ordered by identifier, then the one at 18'000.
    EXPECT_EQ(candidateIDs(groups[0]), (std::vector<std::string>{"best", "tie", "zero", "overlapping-clip", "early-none", "same-time-b",
                                                                  "late-none"}));
    // Of several proposals for the topic the most confident counts, 0.7 over 0.4, and the reason
    // is taken from that same proposal.
    EXPECT_DOUBLE_EQ(groups[0].candidates[0].advisoryConfidence->value(), 0.7);
    EXPECT_EQ(groups[0].candidates[0].advisoryReason, std::optional<std::string>("z"));
    // Both proposals have a confidence of 0.5; the reason "first" is expected although it is
    // listed second.
    EXPECT_EQ(groups[0].candidates[1].advisoryReason, std::optional<std::string>("first"));
    EXPECT_FALSE(groups[0].candidates.back().advisoryConfidence.has_value());
    EXPECT_EQ(groups[1].topicID, TopicID("B"));
    EXPECT_TRUE(groups[1].candidates.empty());
    EXPECT_TRUE(review::groups({}, candidates, 0).empty());

    // A screenshot exactly at the padded end is offered, one millisecond later is not; a negative
    // padding is a padding of 0.
    const std::vector<VisualCandidate> edges{fx::screenshot("at-end", 25'000), fx::screenshot("past", 25'001), fx::screenshot("zero", 0)};
    // The padded start, 2'000 less 5'000, falls below zero, and a screenshot at 0 must still be
    // offered.
    EXPECT_EQ(candidateIDs(review::groups({topicAt("A", 2'000, 20'000)}, edges, 5'000)[0]), (std::vector<std::string>{"zero", "at-end"}));
    EXPECT_EQ(review::groups(topics, candidates, -10), review::groups(topics, candidates, 0));
}

TEST(MeetingVisualReview, GroupJsonLeavesAbsentAdvisoryOut) {
    const auto groups = review::groups({topicAt("A", 0, 20'000)},
                                       {withProposals(fx::screenshot("c1", 1'000), {proposal("A", 0.5)}), fx::screenshot("c2", 2'000)}, 0);
    const std::string text = json::encode(groups[0]);
    // The round trip shows that a missing key reads back as an absent value.
    EXPECT_EQ(json::decode<TopicVisualCandidateGroup>(text), groups[0]);
    EXPECT_NE(text.find(R"("advisoryConfidence":0.5,"advisoryReason":"fits")"), std::string::npos) << text;
    // The search starts at c2, so the keys of c1 do not count. This relies on c1 coming first,
    // which its confidence ensures.
    EXPECT_EQ(text.find("advisory", text.find(R"("c2")")), std::string::npos);
}

TEST(MeetingVisualReview, ApprovalsCheckTopicCandidateSafetyAndKind) {
    const std::vector<MeetingTopic> topics{topicAt("A", 0, 1'000)};
    const std::vector<VisualCandidate> candidates{fx::screenshot("shot", 50'000), fx::clip("film", 2'000, 3'000)};
    constexpr Date when{1765000000.0};

    // A candidate outside the topic's time may still be approved; the caption is kept as given.
    const auto selection = review::approveScreenshot(TopicID("A"), VisualCandidateID("shot"), topics, candidates, when, " cap ", "n");
    // Comparing the whole selection also checks the approval: the user as actor, the given date
    // and the note.
    EXPECT_EQ(selection, (TopicVisualSelection{TopicID("A"), VisualSelectionKind::screenshot, VisualCandidateID("shot"), " cap ",
                                               UserVisualApproval{VisualDecisionActor::user, when, "n"}}));
    EXPECT_EQ(review::approveClip(TopicID("A"), VisualCandidateID("film"), topics, candidates, when, std::nullopt, std::nullopt).kind,
              VisualSelectionKind::clip);
    const auto none = review::chooseNoVisual(TopicID("A"), topics, when, std::nullopt);
    EXPECT_EQ(none.kind, VisualSelectionKind::noVisual);
    // Choosing no visual is a recorded decision of its own, so it carries an approval kind but no
    // candidate.
    EXPECT_FALSE(none.candidateID.has_value());

    // The first row has both an unknown topic and an unknown candidate, and the topic is reported.
    // The last two approval rows name existing candidates of the wrong kind.
    const std::vector<std::pair<std::function<void()>, std::string>> rows{
        {[&] { (void)review::approveScreenshot(TopicID("X"), VisualCandidateID("nope"), topics, candidates, when, {}, {}); },
         "Topic 'X' was not found."},
        {[&] { (void)review::approveScreenshot(TopicID("A"), VisualCandidateID("nope"), topics, candidates, when, {}, {}); },
         "Visual candidate 'nope' was not found."},
        {[&] { (void)review::approveScreenshot(TopicID("A"), VisualCandidateID("film"), topics, candidates, when, {}, {}); },
         "Expected a screenshot candidate, received clip."},
        {[&] { (void)review::approveClip(TopicID("A"), VisualCandidateID("shot"), topics, candidates, when, {}, {}); },
         "Expected a clip candidate, received screenshot."},
        {[&] { (void)review::chooseNoVisual(TopicID("X"), topics, when, {}); }, "Topic 'X' was not found."},
    };
    for (const auto& [call, message] : rows) EXPECT_EQ(reviewError(call), message);
}

TEST(MeetingVisualReview, ReplacingKeepsOneSelectionPerTopicInTopicOrder) {
    using fx::selection;
    const auto kind = VisualSelectionKind::noVisual;
    TopicVisualSelection newB = selection("B", VisualSelectionKind::screenshot, "c9");
    // The new B takes the place of the old one, and of the two selections for A the later one, the
    // clip, stays. The topic order gives C then A, its second C adding nothing; topics it does not
    // name follow by identifier as B, M, Z.
    const auto result = review::replacing(newB,
                                          {selection("A", kind, {}), selection("Z", kind, {}), selection("B", kind, {}),
                                           selection("C", kind, {}), selection("M", kind, {}), selection("A", VisualSelectionKind::clip, "c1")},
                                          {TopicID("C"), TopicID("A"), TopicID("C")});
    std::vector<std::string> order;
    for (const auto& s : result) order.push_back(s.topicID.rawValue());
    EXPECT_EQ(order, (std::vector<std::string>{"C", "A", "B", "M", "Z"}));
    EXPECT_EQ(result[1].kind, VisualSelectionKind::clip);
    EXPECT_EQ(result[2], newB);
}

TEST(MeetingVisualReview, ManualCandidates) {
    const std::vector<MeetingTopic> topics{topicAt("A", 1'000, 9'000)};
    const std::vector<VisualCandidate> existing{fx::screenshot("taken", 2'000)};
    constexpr Date when{1765000000.0};
    // Both helpers keep all other arguments valid, so a row shows only the faults it passes in.
    const auto shotAt = [&](const char* id, std::int64_t at, const char* hash = "ABCDEF0123456789") {
        return review::manualScreenshotCandidate(VisualCandidateID(id), TopicID("A"), MediaTimestamp(at), fx::asset("m.png"), hash, topics,
                                                 existing, VisualCaptureContext{}, when);
    };
    const auto clipOver = [&](const char* id, std::int64_t start, std::int64_t end, bool thumbnail = true, const char* hash = "0011223344556677") {
        return review::manualClipCandidate(VisualCandidateID(id), TopicID("A"), fx::range(start, end), fx::asset("m.mp4", "video/mp4"),
                                           thumbnail ? std::optional(fx::asset("m.png")) : std::nullopt, hash, topics, existing,
                                           VisualCaptureContext{}, when);
    };

    // Exactly the topic's start is accepted, and 9'000 below is exactly its end: both limits
    // belong to the topic.
    const VisualCandidate shot = shotAt("s", 1'000);
    // The hash was given in capitals and is stored in lower case.
    EXPECT_EQ(shot.perceptualHash(), "abcdef0123456789");
    EXPECT_EQ(shot.provenance().source, ProvenanceSource::user);
    // The only input recorded for a manual capture is the topic's ID.
    EXPECT_EQ(shot.provenance().inputArtifactIDs, std::vector<std::string>{"A"});
    EXPECT_EQ(shot.provenance().recipeVersion, std::optional<std::string>("manual-screenshot-v1"));
    // Without proposals, a manual candidate has no advisory confidence when groups are ranked.
    EXPECT_TRUE(shot.relevanceProposals().empty());
    EXPECT_NO_THROW((void)shotAt("s", 9'000));
    // A clip may fill the topic's whole range.
    const VisualCandidate film = clipOver("c", 1'000, 9'000);
    EXPECT_EQ(film.provenance().recipeVersion, std::optional<std::string>("manual-clip-v1"));

    // Rows with several faults fix the order of checks. A used ID is reported before a bad hash,
    // and a missing thumbnail before a bad hash. An empty range from 4'000 to 4'000 counts as
    // outside the topic, though it lies within 1'000 to 9'000. In the last row the unknown topic
    // comes before the empty range, the missing thumbnail and the bad hash.
    const std::vector<std::pair<std::function<void()>, std::string>> rows{
        {[&] { (void)shotAt("s", 999); }, "Visual candidate 's' is outside topic 'A'."},
        {[&] { (void)shotAt("s", 9'001); }, "Visual candidate 's' is outside topic 'A'."},
        {[&] { (void)shotAt("taken", 2'000, "bad"); }, "Visual candidate ID 'taken' is already in use."},
        {[&] { (void)shotAt("s", 2'000, "bad"); }, "Visual perceptual hashes must be 64-bit hexadecimal strings."},
        {[&] { (void)clipOver("c", 4'000, 4'000); }, "Visual candidate 'c' is outside topic 'A'."},
        {[&] { (void)clipOver("c", 500, 4'000); }, "Visual candidate 'c' is outside topic 'A'."},
        {[&] { (void)clipOver("c", 2'000, 4'000, false, "bad"); }, "A clip requires a nonempty range and thumbnail, with no frame timestamp."},
        {[&] {
             (void)review::manualClipCandidate(VisualCandidateID("c"), TopicID("X"), fx::range(0, 0), fx::asset("m.mp4"), std::nullopt, "x",
                                               topics, existing, {}, when);
         },
         "Topic 'X' was not found."},
    };
    for (const auto& [call, message] : rows) EXPECT_EQ(reviewError(call), message);
}

}  // namespace
}  // namespace zentavo::meeting
