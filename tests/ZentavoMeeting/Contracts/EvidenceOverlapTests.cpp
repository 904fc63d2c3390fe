#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ZentavoMeeting/Contracts/MeetingBundleValidator.h"
#include "ZentavoMeeting/MeetingFixtures.h"

namespace zentavo::meeting {

namespace evidence_overlap_tests {
namespace {

using Code = MeetingValidationIssue::Code;
namespace fx = fixtures;

// The original pairwise scan, kept as the reference the validator's answer must equal.
bool anyPairOverlaps(const std::vector<TranscriptEvidence>& evidence) {
    for (std::size_t a = 0; a < evidence.size(); ++a)
        for (std::size_t b = a + 1; b < evidence.size(); ++b)
            if (evidence[a].segmentID == evidence[b].segmentID && evidence[a].timeRange.overlaps(evidence[b].timeRange)) return true;
    return false;
}

// The issues the validator reported before the overlap scan was rewritten: everything else
// as found, and the one overlap issue of the list right after the list's own item issues.
std::vector<MeetingValidationIssue> expectedIssues(std::vector<MeetingValidationIssue> found, const std::vector<TranscriptEvidence>& evidence) {
    const std::string list = "topics[0].evidence";
    found.erase(std::remove_if(found.begin(), found.end(), [](const auto& issue) { return issue.code == Code::overlappingEvidence; }),
                found.end());
    if (!anyPairOverlaps(evidence)) return found;
    auto position = std::find_if(found.rbegin(), found.rend(), [&](const auto& issue) { return issue.path.starts_with(list + "["); });
    found.insert(position == found.rend() ? found.begin() : position.base(),
                 MeetingValidationIssue{Code::overlappingEvidence, list, "Evidence ranges for the same transcript segment overlap."});
    return found;
}

// Touching ends, empty ranges on every kind of boundary, equal starts, nested ranges and
// identifiers equal only under canonical equivalence, on short and long lists.
TEST(EvidenceOverlap, AgreesWithThePairwiseScanOnTrickyLists) {
    const std::vector<std::string> segments{"seg-1", "seg-2", "caf\u00e9", "cafe\u0301"};
    std::mt19937 random(20261212);
    int overlapping = 0;
    for (int round = 0; round < 600; ++round) {
        MeetingBundle bundle = fx::bundle();
        auto& evidence = bundle.topics[0].evidence;
        evidence.clear();
        const int count = round % 3 == 0 ? static_cast<int>(random() % 6) : static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) {
            const std::int64_t start = static_cast<std::int64_t>(random() % 12) * 1'000;
            const std::int64_t length = std::array<std::int64_t, 6>{0, 0, 1'000, 1'000, 2'000, 5'000}[random() % 6];
            evidence.push_back(fx::evidence("e" + std::to_string(k), segments[random() % segments.size()], start, start + length));
        }
        // Some lists are made free of overlaps, so both answers are common.
        if (round % 2 == 1) {
            std::vector<TranscriptEvidence> kept;
            for (auto& item : evidence) {
                kept.push_back(item);
                if (anyPairOverlaps(kept)) kept.pop_back();
            }
            evidence = kept;
        }
        overlapping += anyPairOverlaps(evidence) ? 1 : 0;
        const auto found = MeetingBundleValidator::issues(bundle);
        EXPECT_EQ(found, expectedIssues(found, evidence)) << "round " << round;
    }
    EXPECT_GT(overlapping, 100);
    EXPECT_LT(overlapping, 500);
}

TEST(EvidenceOverlap, BoundaryCasesOfOneSegment) {
    struct Row {
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        bool overlaps;
    };
    const Row rows[] = {
        {{{1'000, 2'000}, {2'000, 3'000}}, false},                  // touching
        {{{1'000, 3'000}, {2'000, 2'000}}, true},                   // an empty range strictly inside
        {{{1'000, 3'000}, {1'000, 1'000}, {3'000, 3'000}}, false},  // empty ranges on the ends
        {{{2'000, 2'000}, {2'000, 2'000}}, false},                  // two equal empty ranges
        {{{1'000, 5'000}, {2'000, 3'000}}, true},                   // nested
        {{{1'000, 2'000}, {1'000, 2'000}}, true},                   // equal
        {{{4'000, 6'000}, {1'000, 2'000}, {5'000, 5'000}}, true},   // out of order, empty inside the first
    };
    for (const Row& row : rows) {
        // Alone, and among twenty ranges of another segment that overlap nothing, which takes
        // the list past the length the pairwise scan is kept for.
        for (const int fillers : {0, 20}) {
            MeetingBundle bundle = fx::bundle();
            auto& evidence = bundle.topics[0].evidence;
            evidence.clear();
            for (int k = 0; k < fillers; ++k) evidence.push_back(fx::evidence("f" + std::to_string(k), "seg-2", k * 500, k * 500 + 500));
            for (const auto& [start, end] : row.ranges) evidence.push_back(fx::evidence("e" + std::to_string(evidence.size()), "seg-1", start, end));
            const auto found = MeetingBundleValidator::issues(bundle);
            const auto overlapIssues = std::count_if(found.begin(), found.end(), [](const auto& issue) { return issue.code == Code::overlappingEvidence; });
            EXPECT_EQ(overlapIssues, row.overlaps ? 1 : 0) << row.ranges.size() << " ranges, " << fillers << " fillers";
        }
    }
}

}  // namespace
}  // namespace evidence_overlap_tests

}  // namespace zentavo::meeting
