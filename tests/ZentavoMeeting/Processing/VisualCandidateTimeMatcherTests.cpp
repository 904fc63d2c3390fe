/*
 * Checks which visual candidates fall in a time range widened by padding, and in what order they
 * come back. Each test builds candidates from fixtures and compares ids; matchedIDs reduces the
 * matcher's result to those ids, so one list comparison covers both membership and order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Processing/VisualCandidateTimeMatcher.h"

namespace zentavo::meeting {
namespace {

namespace fx = fixtures;

std::vector<std::string> matchedIDs(const std::vector<VisualCandidate>& candidates, std::int64_t start, std::int64_t end,
                                    std::int64_t padding) {
    std::vector<std::string> ids;
    for (const auto& c : VisualCandidateTimeMatcher::candidates(candidates, fx::range(start, end), padding)) ids.push_back(c.id().rawValue());
    return ids;
}

TEST(VisualCandidateTimeMatcher, PaddedWindowBounds) {
    // Range [100, 200] with padding 20: the window is [80, 220].
    const std::vector<VisualCandidate> candidates = {
        fx::screenshot("s079", 79),       fx::screenshot("s080", 80),       fx::screenshot("s220", 220),
        fx::screenshot("s221", 221),      fx::clip("c050-080", 50, 80),     fx::clip("c220-300", 220, 300),
        fx::clip("c070-090", 70, 90),     fx::clip("c210-400", 210, 400),   fx::clip("c000-999", 0, 999),
    };
    // A screenshot on either edge, 80 or 220, is in, but a clip that merely touches an edge is
    // out: c050-080 ends at 80 and c220-300 starts at 220. Results follow start time, not input
    // order.
    EXPECT_EQ(matchedIDs(candidates, 100, 200, 20),
              (std::vector<std::string>{"c000-999", "c070-090", "s080", "c210-400", "s220"}));
    // Negative padding counts as zero; it does not shrink the range.
    EXPECT_EQ(matchedIDs(candidates, 100, 200, -50), matchedIDs(candidates, 100, 200, 0));
}

TEST(VisualCandidateTimeMatcher, ClampingAndSaturation) {
    const std::vector<VisualCandidate> candidates = {fx::screenshot("zero", 0), fx::screenshot("far", 9'000'000'000'000)};
    EXPECT_EQ(matchedIDs(candidates, 30, 40, 100), std::vector<std::string>{"zero"});
    // 40 plus this padding would pass the int64 maximum by 30, so the window's end has to saturate
    // for "far" to match.
    EXPECT_EQ(matchedIDs(candidates, 30, 40, std::numeric_limits<std::int64_t>::max() - 10),
              (std::vector<std::string>{"zero", "far"}));
}

TEST(VisualCandidateTimeMatcher, EmptyRangeAndOrdering) {
    const std::vector<VisualCandidate> atPoint = {fx::screenshot("s", 150), fx::clip("inside", 100, 200), fx::clip("touching", 150, 200)};
    // An empty range still matches a screenshot at its point and a clip around it, but not a clip
    // that starts there.
    EXPECT_EQ(matchedIDs(atPoint, 150, 150, 0), (std::vector<std::string>{"inside", "s"}));

    const std::vector<VisualCandidate> shuffled = {fx::screenshot("b", 10), fx::clip("c", 5, 20), fx::screenshot("a", 10),
                                                   fx::screenshot("b", 10)};
    // Equal starts are ordered by id, and duplicates are kept.
    EXPECT_EQ(matchedIDs(shuffled, 0, 100, 0), (std::vector<std::string>{"c", "a", "b", "b"}));
    EXPECT_TRUE(VisualCandidateTimeMatcher::candidates({}, fx::range(0, 1), 0).empty());
}

}  // namespace
}  // namespace zentavo::meeting
