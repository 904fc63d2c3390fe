/*
 * Fixes which issues MeetingBundleValidator reports for a bundle, with their order, paths and
 * wording. The table cases start from a fresh fixture bundle, change it and compare the complete
 * list, so a missing, extra or reordered issue fails. The tests after the table cover the order
 * across a whole bundle, date limits, the throwing entry points, the cost of hashing hostile track
 * indexes and cancellation by stop token. Since one change can upset evidence elsewhere, many
 * cases also remove the dependent lists they are not about.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stop_token>
#include <unordered_set>

#include "Foundation/Error.h"
#include "Support/CollidingIntegers.h"
#include "ZentavoMeeting/Contracts/MeetingBundleValidator.h"
#include "ZentavoMeeting/MeetingFixtures.h"

namespace zentavo::meeting {

// Beside the type, where GoogleTest's printer finds it.
void PrintTo(const MeetingValidationIssue& issue, std::ostream* os) {
    *os << "(" << storedValue(issue.code) << ", " << issue.path << ", " << issue.message << ")";
}

namespace meeting_bundle_validator_tests {

namespace {

using Code = MeetingValidationIssue::Code;
namespace fx = fixtures;

// One row of the table: a change to the fixture bundle and the complete, ordered list of issues it
// must cause.
struct Case {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold just
    // characters GoogleTest allows there.
    const char* name;
    // Gets a bundle of its own, so changes do not carry over to other rows.
    std::function<void(MeetingBundle&)> breakIt;
    std::vector<MeetingValidationIssue> expected;
};

// Makes GoogleTest show the row's name where it would otherwise print the parameter's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ValidatorCases : public ::testing::TestWithParam<Case> {};

// The "Valid" row shows that the untouched fixture has no issues, so whatever another row reports
// comes from its own change.
TEST_P(ValidatorCases, ReportsExactlyTheseIssues) {
    MeetingBundle bundle = fx::bundle();
    GetParam().breakIt(bundle);
    EXPECT_EQ(MeetingBundleValidator::issues(bundle), GetParam().expected);
}

// Shared by rows on segments, insights and the draft, since the wording does not depend on where
// the provider is missing; the issue's path tells them apart.
const std::string providerMessage = "Provider-generated content must identify its provider and model.";
const std::string shapeMessage = "Candidate shape is invalid or it is not safe for review.";

INSTANTIATE_TEST_SUITE_P(
    Bundle, ValidatorCases,
    ::testing::Values(
        Case{"Valid", [](MeetingBundle&) {}, {}},
        Case{"BundleSchemaTwo", [](MeetingBundle& b) { b.schemaVersion = {2, 0}; },
             {{Code::unsupportedSchema, "schemaVersion", "Unsupported schema 2.0."}}},
        Case{"MinorIsNeverJudged", [](MeetingBundle& b) { b.schemaVersion = {1, 7}; }, {}},
        Case{"TopicSchemaZero", [](MeetingBundle& b) { b.topics[0].schemaVersion = {0, 1}; },
             {{Code::unsupportedSchema, "topics[0].schemaVersion", "Unsupported schema 0.1."}}},
        Case{"BlankTitle", [](MeetingBundle& b) { b.title = "  \n \u00a0"; },
             {{Code::emptyText, "title", "Meeting title is empty."}}},
        Case{"ZeroDuration",
             [](MeetingBundle& b) {
                 // With a duration of 0 no nonempty range fits in the recording, so the timed
                 // content is removed to leave the recording's own issue alone.
                 b.recording.duration = MediaTimestamp(0);
                 b.transcript.reset();
                 b.topics.clear();
                 b.visualCandidates.clear();
                 b.visualSelections.clear();
                 b.analysisDraft.reset();
             },
             {{Code::invalidRecording, "recording", "Recording duration and frame rate must be positive."}}},
        Case{"NaNFrameRate", [](MeetingBundle& b) { b.recording.frameRate = std::nan(""); },
             {{Code::invalidRecording, "recording", "Recording duration and frame rate must be positive."}}},
        Case{"DuplicateTrackIndexes",
             [](MeetingBundle& b) { b.recording.audioTracks.push_back(b.recording.audioTracks[0]); },
             {{Code::invalidRecording, "recording.audioTracks", "Audio tracks require unique nonnegative indexes and positive formats."}}},
        Case{"ManyBadTracksOneIssue",
             [](MeetingBundle& b) {
                 // The first track has a negative index and zero formats, the second a zero
                 // format. The check answers once for the whole list, so two bad tracks still give
                 // one issue, without an index in its path.
                 b.recording.audioTracks = {{-1, RecordingAudioRole::system, 0, 0}, {0, RecordingAudioRole::other, 2, 0}};
             },
             {{Code::invalidRecording, "recording.audioTracks", "Audio tracks require unique nonnegative indexes and positive formats."}}},
        Case{"NoTracksIsValid", [](MeetingBundle& b) { b.recording.audioTracks.clear(); }, {}},
        Case{"SegmentEndsAtDurationIsInside",
             [](MeetingBundle& b) { b.transcript->segments.push_back(fx::segment("seg-end", 599'000, 600'000)); }, {}},
        Case{"SegmentPastDuration",
             [](MeetingBundle& b) { b.transcript->segments.push_back(fx::segment("seg-end", 599'000, 600'001)); },
             {{Code::invalidTimeRange, "transcript.segments[2].timeRange", "Segment must be nonempty and inside the recording."}}},
        Case{"EmptySegmentAlsoJudgesItsWords",
             [](MeetingBundle& b) { b.transcript->segments[1].timeRange = fx::range(5, 5); },
             {{Code::invalidTimeRange, "transcript.segments[1].timeRange", "Segment must be nonempty and inside the recording."},
              {Code::invalidTimeRange, "transcript.segments[1].words[0].timeRange",
               "Word timing must be nonempty and inside its segment."},
              {Code::invalidTimeRange, "topics[0].actionItems[0].evidence[0].timeRange",
               "Evidence timing must be nonempty and inside its segment and owner."},
              {Code::invalidTimeRange, "analysisDraft.actionItems[0].evidence[0].timeRange",
               "Evidence timing must be nonempty and inside its segment and owner."}}},
        Case{"WordOutsideAndEmptyWord",
             [](MeetingBundle& b) {
                 // Against the segment start of 110 set below, word a (100 to 200) begins too
                 // early. Word b (100 to 100) is both early and empty but still gets one issue, as
                 // the two conditions share a check.
                 auto& words = b.transcript->segments[0].words;
                 words = {{"a", fx::range(100, 200), std::nullopt}, {"b", fx::range(100, 100), std::nullopt}};
                 b.transcript->segments[0].timeRange = fx::range(110, 10'000);
                 // Evidence is judged against its segment's range, so the lists that could cite
                 // the narrowed segment are removed and the word issues stand alone.
                 b.topics[0].evidence.clear();
                 b.topics[0].decisions.clear();
                 b.topics[0].openQuestions.clear();
                 b.analysisDraft.reset();
             },
             {{Code::invalidTimeRange, "transcript.segments[0].words[0].timeRange",
               "Word timing must be nonempty and inside its segment."},
              {Code::invalidTimeRange, "transcript.segments[0].words[1].timeRange",
               "Word timing must be nonempty and inside its segment."}}},
        Case{"DuplicateSpeakersAndBlankName",
             [](MeetingBundle& b) {
                 // Takes the identifier the first speaker holds, which is reported once on the
                 // list, ahead of the blank name reported on the speaker itself.
                 b.transcript->speakers[1].id = SpeakerID("s1");
                 b.transcript->speakers[1].displayName = "\t";
                 // Drops the attribution so that renaming a speaker cannot also cause a missing
                 // reference.
                 b.transcript->segments[1].speakerID.reset();
             },
             {{Code::duplicateIdentifier, "transcript.speakers", "Speaker identifiers must be unique."},
              {Code::emptyText, "transcript.speakers[1].displayName", "Speaker name is empty."}}},
        Case{"MissingSpeakerAndBlankText",
             [](MeetingBundle& b) {
                 // Both faults sit on one segment, and the speaker reference is reported before
                 // the text.
                 b.transcript->segments[1].speakerID = SpeakerID("nobody");
                 b.transcript->segments[1].text = " ";
             },
             {{Code::missingReference, "transcript.segments[1].speakerID", "Referenced speaker does not exist."},
              {Code::emptyText, "transcript.segments[1].text", "Segment text is empty."}}},
        Case{"UnattributedSegmentIsFine", [](MeetingBundle& b) { b.transcript->segments[1].speakerID.reset(); }, {}},
        Case{"DuplicateSegmentLastHolderWins",
             [](MeetingBundle& b) {
                 // seg-1 again at position 2, covering other times: evidence on seg-1 is judged against it.
                 b.transcript->segments.push_back(fx::segment("seg-1", 30'000, 40'000));
                 // Leaves the topic's own evidence as the one list judged against the new seg-1.
                 // The action items can stay because they cite the other segment, as
                 // EmptySegmentAlsoJudgesItsWords shows.
                 b.topics[0].decisions.clear();
                 b.topics[0].openQuestions.clear();
                 b.analysisDraft.reset();
             },
             {{Code::duplicateIdentifier, "transcript.segments[2].id", "Transcript segment identifier is duplicated."},
              {Code::invalidTimeRange, "topics[0].evidence[0].timeRange",
               "Evidence timing must be nonempty and inside its segment and owner."}}},
        Case{"ProviderSegmentWithoutProvider",
             [](MeetingBundle& b) { b.transcript->segments[0].provenance.provider.reset(); },
             {{Code::invalidProvenance, "transcript.segments[0].provenance", providerMessage}}},
        Case{"DuplicateTopicsBlankTitleAndRangePastEnd",
             [](MeetingBundle& b) {
                 // Keeps the fixture topic's identifier, so the list holds it twice.
                 MeetingTopic second = fx::topic();
                 second.title = "";
                 // Runs past the recording's 600,000 ms, the limit that the two seg-end rows above
                 // probe from both sides.
                 second.timeRange = fx::range(0, 700'000);
                 // The copied lists are emptied so that the three issues are about the topic
                 // itself.
                 second.evidence.clear();
                 second.decisions.clear();
                 second.actionItems.clear();
                 second.openQuestions.clear();
                 b.topics.push_back(second);
             },
             {{Code::duplicateIdentifier, "topics", "Topic identifiers must be unique."},
              {Code::emptyText, "topics[1].title", "Topic title is empty."},
              {Code::invalidTimeRange, "topics[1].timeRange", "Topic must be nonempty and inside the recording."}}},
        Case{"EvidenceTouchingIsNotOverlap",
             [](MeetingBundle& b) {
                 // The ranges share just the instant 200, which is the end of one and the start of
                 // the other.
                 b.topics[0].evidence = {fx::evidence("a", "seg-1", 100, 200), fx::evidence("b", "seg-1", 200, 300)};
             },
             {}},
        Case{"EvidenceOverlapReportedOncePerList",
             [](MeetingBundle& b) {
                 // Two pairs overlap, a with b from 200 to 201 and b with c from 250 to 300, yet
                 // the list gets a single issue.
                 b.topics[0].evidence = {fx::evidence("a", "seg-1", 100, 201), fx::evidence("b", "seg-1", 200, 300),
                                         fx::evidence("c", "seg-1", 250, 400)};
             },
             {{Code::overlappingEvidence, "topics[0].evidence", "Evidence ranges for the same transcript segment overlap."}}},
        Case{"EvidenceDuplicateIDsAndUnknownSegment",
             [](MeetingBundle& b) {
                 // The repeated ID is reported on the list first, then the unknown segment on its
                 // item. An item whose segment is unknown gets no timing issue.
                 b.topics[0].evidence = {fx::evidence("a", "seg-1", 100, 200), fx::evidence("a", "seg-9", 300, 400)};
             },
             {{Code::duplicateIdentifier, "topics[0].evidence", "Evidence IDs must be unique."},
              {Code::missingReference, "topics[0].evidence[1].segmentID", "Referenced transcript segment does not exist."}}},
        Case{"DecisionEvidenceOutsideTopicButInsideSegment",
             [](MeetingBundle& b) {
                 // Narrows the topic while the segment stays as it was, so the decision's evidence
                 // still fits the segment but no longer its owner. Either misfit gives the same
                 // message.
                 b.topics[0].timeRange = fx::range(5'000, 20'000);
                 b.topics[0].evidence.clear();
                 b.topics[0].openQuestions.clear();
             },
             {{Code::invalidTimeRange, "topics[0].decisions[0].evidence[0].timeRange",
               "Evidence timing must be nonempty and inside its segment and owner."}}},
        Case{"InsightsAndActionsNeedTextAndEvidence",
             [](MeetingBundle& b) {
                 // The blank text and the lack of evidence are independent checks, so both are
                 // reported for one decision.
                 b.topics[0].decisions[0].evidence.clear();
                 b.topics[0].decisions[0].text = "\n";
                 // The copy repeats the first action's ID, and emptying its evidence then adds an
                 // issue of its own. The list's duplicate issue comes before the item's.
                 b.topics[0].actionItems.push_back(b.topics[0].actionItems[0]);
                 b.topics[0].actionItems[1].evidence.clear();
                 // Insights in the draft are held to the same provenance rule as those in topics,
                 // under the draft's own path.
                 b.analysisDraft->openQuestions[0].provenance.provider.reset();
             },
             {{Code::emptyText, "topics[0].decisions[0].text", "Insight is empty."},
              {Code::missingReference, "topics[0].decisions[0].evidence", "Every insight requires timestamp evidence."},
              {Code::duplicateIdentifier, "topics[0].actionItems", "Action IDs must be unique."},
              {Code::missingReference, "topics[0].actionItems[1].evidence", "Every action item requires timestamp evidence."},
              {Code::invalidProvenance, "analysisDraft.openQuestions[0].provenance", providerMessage}}},
        Case{"WithoutTranscriptNothingIsRequired",
             [](MeetingBundle& b) {
                 // Without a transcript there is nothing to check evidence against: a decision
                 // without evidence passes, and so does evidence that names an unknown segment
                 // with an empty range.
                 b.transcript.reset();
                 b.topics[0].decisions[0].evidence.clear();
                 b.topics[0].evidence = {fx::evidence("a", "anything", 0, 0)};
             },
             {}},
        Case{"TranscriptWithoutSegmentsRequiresEvidence",
             [](MeetingBundle& b) {
                 // A transcript that is present but has no segments is not the same as none at
                 // all: decisions still need evidence.
                 b.transcript->segments.clear();
                 // What cited the removed segments goes too, as it would add missing references to
                 // the one issue under test.
                 b.topics[0].evidence.clear();
                 b.topics[0].decisions[0].evidence.clear();
                 b.topics[0].actionItems.clear();
                 b.topics[0].openQuestions.clear();
                 b.analysisDraft.reset();
             },
             {{Code::missingReference, "topics[0].decisions[0].evidence", "Every insight requires timestamp evidence."}}},
        Case{"ClipPastDuration",
             [](MeetingBundle& b) {
                 // Shortens the recording to 100,000 ms so that the clip ends 1 ms past it. The
                 // fixture already holds two candidates, hence index 2.
                 b.recording.duration = MediaTimestamp(100'000);
                 b.visualCandidates.push_back(fx::clip("cand-3", 90'000, 100'001));
             },
             {{Code::invalidVisualCandidate, "visualCandidates[2]", shapeMessage}}},
        Case{"ScreenshotPastDuration",
             [](MeetingBundle& b) { b.visualCandidates.push_back(fx::screenshot("cand-3", 600'001)); },
             {{Code::invalidVisualCandidate, "visualCandidates[2]", shapeMessage}}},
        Case{"DuplicateCandidatesSelectionsUseTheFirst",
             [](MeetingBundle& b) {
                 // The selection below asks for a screenshot, and the second cand-1 is a clip, so
                 // it passes only if the first holder is looked up. Segments do the opposite:
                 // there the last holder wins.
                 b.visualCandidates.push_back(fx::clip("cand-1", 1'000, 2'000));
                 b.visualSelections = {fx::selection("topic-1", VisualSelectionKind::screenshot, "cand-1")};
             },
             {{Code::duplicateIdentifier, "visualCandidates", "Visual candidate identifiers must be unique."}}},
        Case{"ProposalsForMissingTopicsOnePerProposal",
             [](MeetingBundle& b) {
                 // The proposals are given as missing, present, missing. Both missing ones are
                 // reported with the same path and message, so the issues are neither merged nor
                 // told apart by index.
                 const VisualRelevanceProposal missing{TopicID("gone"), UnitConfidence(0.5), "", fx::provenance()};
                 const VisualRelevanceProposal present{TopicID("topic-1"), UnitConfidence(0.5), "", fx::provenance()};
                 const VisualCandidate& c = b.visualCandidates[1];
                 // The candidate is rebuilt with its other values read back through c, which
                 // refers to the very element being replaced. That works because the new candidate
                 // is complete before the assignment overwrites the old one.
                 b.visualCandidates[1] = VisualCandidate(c.schemaVersion(), c.id(), c.kind(), c.asset(), c.thumbnailAsset(),
                                                         c.frameTimestamp(), c.clipRange(), c.perceptualHash(), c.safety(),
                                                         c.captureContext(), {missing, present, missing},
                                                         fx::provenance(ProvenanceSource::provider));
             },
             {{Code::missingReference, "visualCandidates[1].relevanceProposals", "Relevance proposal references a missing topic."},
              {Code::missingReference, "visualCandidates[1].relevanceProposals", "Relevance proposal references a missing topic."}}},
        Case{"SelectionOutcomes",
             [](MeetingBundle& b) {
                 // Two more topics, so that the selections for topic-2 and topic-3 fail for their
                 // own reasons and not for a missing topic.
                 MeetingTopic second = fx::topic("topic-2");
                 MeetingTopic third = fx::topic("topic-3");
                 b.topics.push_back(second);
                 b.topics.push_back(third);
                 // The last entry decides topic-1 a second time, which is reported on the list
                 // before the issues of single selections. The fourth names both an unknown topic
                 // and an unknown candidate but gets just the topic issue. The fifth is well
                 // formed by itself and adds nothing under its own index.
                 b.visualSelections = {
                     fx::selection("topic-1", VisualSelectionKind::screenshot, "cand-2"),
                     fx::selection("topic-2", VisualSelectionKind::noVisual, "cand-1"),
                     fx::selection("topic-3", VisualSelectionKind::clip, std::nullopt),
                     fx::selection("topic-9", VisualSelectionKind::clip, "nope"),
                     fx::selection("topic-1", VisualSelectionKind::noVisual, std::nullopt),
                 };
             },
             {{Code::invalidVisualSelection, "visualSelections", "Each topic may have only one final visual decision."},
              {Code::invalidVisualSelection, "visualSelections[0]", "Selection kind or candidate safety is invalid."},
              {Code::invalidVisualSelection, "visualSelections[1]", "A no-visual decision cannot reference a candidate."},
              {Code::missingReference, "visualSelections[2].candidateID", "Selected candidate is missing."},
              {Code::missingReference, "visualSelections[3].topicID", "Topic is missing."}}},
        Case{"DraftSchemaAndProvenance",
             [](MeetingBundle& b) {
                 // The message names both numbers of the version, although the major alone makes
                 // it unsupported.
                 b.analysisDraft->schemaVersion = {3, 1};
                 b.analysisDraft->provenance.provider.reset();
             },
             {{Code::unsupportedSchema, "analysisDraft.schemaVersion", "Unsupported schema 3.1."},
              {Code::invalidProvenance, "analysisDraft.provenance", providerMessage}}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Breaks seven places at once to pin the order between parts of the bundle, which the single rows
// cannot show: the bundle's own fields come first, then transcript, topics and draft.
TEST(MeetingBundleValidator, FindsIssuesInTheFixedOrderAcrossTheBundle) {
    MeetingBundle bundle = fx::bundle();
    bundle.schemaVersion = {2, 0};
    bundle.title = "";
    bundle.recording.frameRate = 0;
    // Marking the source as provider without naming a provider breaks the bundle's own provenance,
    // reported between the recording and the transcript.
    bundle.provenance.source = ProvenanceSource::provider;
    bundle.transcript->schemaVersion = {0, 0};
    bundle.topics[0].title = " ";
    bundle.analysisDraft->schemaVersion = {9, 9};
    const auto found = MeetingBundleValidator::issues(bundle);
    std::vector<std::string> paths;
    // Paths are enough here, as the table already pins codes and messages.
    for (const auto& issue : found) paths.push_back(issue.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"schemaVersion", "title", "recording", "provenance", "transcript.schemaVersion",
                                               "topics[0].title", "analysisDraft.schemaVersion"}));
}

// recordedAt = 1e300 passed validation and reached the PDF exporter's date formatting.
TEST(MeetingBundleValidator, RefusesDatesNoCalendarNames) {
    const std::string message = "Date is outside the supported range (years 0000 to 9999).";
    // The first two lie far outside on either side. The third is one second past the last accepted
    // one, checked at the end of this test, and so is the first second of year 10000.
    for (const double seconds : {1e300, -1e300, 253'402'300'800.0}) {
        MeetingBundle bundle = fx::bundle();
        // Several dates get the same bad value so that a check missing for one of them shows. The
        // message is shared, while the code follows the owner: recording, provenance or visual
        // selection.
        bundle.recording.recordedAt = Date{seconds};
        bundle.createdAt = Date{seconds};
        bundle.modifiedAt = Date{seconds};
        bundle.provenance.createdAt = Date{seconds};
        bundle.topics[0].provenance.createdAt = Date{seconds};
        bundle.visualSelections[0].approval.decidedAt = Date{seconds};
        EXPECT_EQ(MeetingBundleValidator::issues(bundle),
                  (std::vector<MeetingValidationIssue>{{Code::invalidRecording, "recording.recordedAt", message},
                                                      {Code::invalidProvenance, "createdAt", message},
                                                      {Code::invalidProvenance, "modifiedAt", message},
                                                      {Code::invalidProvenance, "provenance.createdAt", message},
                                                      {Code::invalidProvenance, "topics[0].provenance.createdAt", message},
                                                      {Code::invalidVisualSelection, "visualSelections[0].approval.decidedAt", message}}))
            << seconds;
    }
    MeetingBundle edge = fx::bundle();
    edge.recording.recordedAt = Date{253'402'300'799.0};  // 9999-12-31T23:59:59Z
    EXPECT_TRUE(MeetingBundleValidator::issues(edge).empty());
}

// validate throws after the walk is complete, so both blank titles arrive in one failure and not
// just the first one found.
TEST(MeetingBundleValidator, ValidateThrowsOneFailureWithEveryIssue) {
    EXPECT_NO_THROW(MeetingBundleValidator::validate(fx::bundle()));
    MeetingBundle bundle = fx::bundle();
    bundle.title = "";
    bundle.topics[0].title = "";
    try {
        MeetingBundleValidator::validate(bundle);
        // FAIL leaves the test at once when nothing was thrown.
        FAIL() << "expected a failure";
    } catch (const MeetingValidationFailure& failure) {
        EXPECT_EQ(failure.issues(), MeetingBundleValidator::issues(bundle));
        // The message is one "path: message" line per issue, joined by line breaks with none at
        // the end.
        EXPECT_EQ(failure.message(), "title: Meeting title is empty.\ntopics[0].title: Topic title is empty.");
    }
}

// A fixture bundle whose tracks are replaced by one per given index. The tracks are otherwise
// identical and well formed, so the indexes alone decide whether the list is valid.
MeetingBundle withTracks(const std::vector<std::int64_t>& indexes) {
    MeetingBundle bundle = fx::bundle();
    bundle.recording.audioTracks.clear();
    for (const auto index : indexes) bundle.recording.audioTracks.push_back(RecordingAudioTrack{index, RecordingAudioRole::mixed, 1, 48'000});
    return bundle;
}

// Fills `set` as the validator fills its own: room for every track first.
template <typename Set>
void fill(Set& set, const std::vector<std::int64_t>& indexes) {
    // Reserving first fixes the bucket count before anything is inserted. Growing step by step
    // could end with another count, and indexes aimed at the reserved one would then miss.
    set.reserve(indexes.size());
    for (const auto index : indexes) set.insert(index);
}

// Audio track indexes the file chose as multiples of the bucket count the validator's set of as
// many tracks ends with, so that under std::hash all share one bucket (351,061 of them took
// 109 s). Under the validator's hash they cannot aim at a bucket: the pairs sharing one, what
// its walks cost beyond one step a track, stay below one a track.
TEST(MeetingBundleValidator, TrackIndexesChosenToCollideCostLinearWork) {
    constexpr std::size_t count = 4'000;
    // Stays empty: it is reserved just to learn the bucket count that the indexes must be
    // multiples of.
    detail::TrackIndexSet sized;
    sized.reserve(count);
    const auto indexes = test::collidingIntegers(count, sized.bucket_count());
    MeetingBundle bundle = withTracks(indexes);
    // Colliding indexes are still unique and nonnegative, so the bundle is valid.
    EXPECT_TRUE(MeetingBundleValidator::issues(bundle).empty());

    std::unordered_set<std::int64_t> plain;
    fill(plain, indexes);
    // The control: 4,000 x 3,999 / 2 = 7,998,000 pairs means that one bucket holds every index. It
    // is an ASSERT because without this worst case the bound below would prove nothing.
    ASSERT_EQ(test::pairsSharingABucket(plain), count * (count - 1) / 2) << "the indexes no longer aim at std::hash";
    detail::TrackIndexSet keyed;
    fill(keyed, indexes);
    // An even spread over at least 4,000 buckets gives about 4,000 x 3,999 / (2 x 4,000), or
    // roughly 2,000 pairs, so the limit of 4,000 leaves room for chance.
    EXPECT_LE(test::pairsSharingABucket(keyed), count);

    // Still told apart: one index given twice is found among them.
    bundle.recording.audioTracks.back().index = indexes.front();
    EXPECT_EQ(MeetingBundleValidator::issues(bundle),
              (std::vector<MeetingValidationIssue>{{Code::invalidRecording, "recording.audioTracks",
                                                    "Audio tracks require unique nonnegative indexes and positive formats."}}));
}

// A stop reaches every long list the validator walks, whichever holds the bundle's bulk.
TEST(MeetingBundleValidator, AStopEndsTheWalkOfAnyLongList) {
    constexpr int count = 2'048;
    // In each shape a different list is long, so a walk that did not look at the token would show
    // up under its name. The contents need not be valid: the repeated track indexes, for one, are
    // duplicates.
    const std::pair<const char*, std::function<void(MeetingBundle&)>> shapes[] = {
        {"audio tracks", [](MeetingBundle& b) { b = withTracks(std::vector<std::int64_t>(count, 0)); }},
        {"speakers",
         [](MeetingBundle& b) {
             for (int i = 0; i < count; ++i) b.transcript->speakers.push_back(MeetingSpeaker{SpeakerID("sp-" + std::to_string(i)), "S", std::nullopt, false});
         }},
        {"segments",
         [](MeetingBundle& b) {
             for (int i = 0; i < count; ++i) b.transcript->segments.push_back(fx::segment("seg-" + std::to_string(i), 0, 10));
         }},
        {"evidence",
         [](MeetingBundle& b) {
             for (int i = 0; i < count; ++i) b.topics[0].evidence.push_back(fx::evidence("ev-" + std::to_string(i), "seg-1", 0, 10));
         }},
        {"topics",
         [](MeetingBundle& b) {
             // Starts at topic-2 because the fixture already holds topic-1.
             for (int i = 0; i < count; ++i) b.topics.push_back(fx::topic("topic-" + std::to_string(i + 2)));
         }},
    };
    std::stop_source stop;
    // Requested before the walk starts, so the result does not depend on timing.
    stop.request_stop();
    for (const auto& [name, grow] : shapes) {
        MeetingBundle bundle = fx::bundle();
        grow(bundle);
        // Cancellation must win over whatever issues the bundle has: neither a partial list nor a
        // MeetingValidationFailure may come out.
        EXPECT_THROW((void)MeetingBundleValidator::issues(bundle, stop.get_token()), CancellationError) << name;
        EXPECT_THROW(MeetingBundleValidator::validate(bundle, stop.get_token()), CancellationError) << name;
        // The same bundle without a token runs to its end, which ties the exceptions above to the
        // stop and not to the list's length.
        EXPECT_NO_THROW((void)MeetingBundleValidator::issues(bundle)) << name;
    }
}

// The proof shares the very bundle it judged; a bundle with issues gets none.
TEST(MeetingBundleValidator, ValidatedHoldsTheBundleItJudged) {
    // Held as const, so the bundle cannot be changed through this pointer after it was judged.
    const auto bundle = std::make_shared<const MeetingBundle>(fx::bundle());
    const ValidatedMeetingBundle proof = MeetingBundleValidator::validated(bundle);
    // Shared pointers compare by address, so this fails if the proof holds an equal copy in place
    // of the bundle it was given.
    EXPECT_EQ(proof.shared(), bundle);
    EXPECT_EQ(&proof.bundle(), bundle.get());

    MeetingBundle broken = fx::bundle();
    broken.title = "";
    try {
        (void)MeetingBundleValidator::validated(std::make_shared<const MeetingBundle>(broken));
        FAIL() << "expected a failure";
    } catch (const MeetingValidationFailure& failure) {
        // validated refuses with the same failure as validate, carrying the complete list of
        // issues.
        EXPECT_EQ(failure.issues(), MeetingBundleValidator::issues(broken));
    }
}

}  // namespace
}  // namespace meeting_bundle_validator_tests

}  // namespace zentavo::meeting
