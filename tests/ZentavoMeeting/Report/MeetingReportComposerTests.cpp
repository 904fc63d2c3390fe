/*
 * Checks how a reviewed meeting bundle becomes a report document, and which error is given when it
 * cannot. The tests start from a fixture bundle, change the parts they are about, and compose it
 * with a fixed id and date, so that two runs can be compared as whole documents. Composition
 * validates the bundle first, then requires a transcript, an analysis draft and a visual decision
 * for each topic. A bundle validated beforehand can be passed in its place and must give the same
 * report or refusal, and a stop token can end either kind of run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stop_token>

#include "Foundation/Error.h"
#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Contracts/MeetingBundleValidator.h"
#include "ZentavoMeeting/Report/MeetingReportComposer.h"

namespace zentavo::meeting {

namespace meeting_report_composer_tests {
namespace {

namespace fx = fixtures;
using Case = MeetingReportCompositionError::Case;

const ReportID reportID("report-1");
constexpr Date generatedAt{1765550000.5};

// Returns the error that composing this bundle gives. If the bundle composes after all, the
// failure is recorded and the returned value only lets the caller carry on; it says nothing about
// the bundle.
MeetingReportCompositionError compositionError(const MeetingBundle& bundle) {
    try {
        (void)MeetingReportComposer::compose(bundle, reportID, generatedAt);
    } catch (const MeetingReportCompositionError& error) {
        return error;
    }
    ADD_FAILURE() << "the bundle was composed";
    return MeetingReportCompositionError::transcriptMissing();
}

// Topics t1 (screenshot c1), t2 (clip c2), t3 (screenshot c3), t4 (clip c4), all decided.
MeetingBundle reviewedBundle() {
    MeetingBundle bundle = fx::bundle();
    bundle.topics = {fx::topic("t1"), fx::topic("t2"), fx::topic("t3"), fx::topic("t4")};
    bundle.visualCandidates = {fx::screenshot("c1", 1'000), fx::clip("c2", 2'000, 3'000), fx::screenshot("c3", 4'000),
                               fx::clip("c4", 5'000, 6'000)};
    // Each selection names a candidate of its own kind. A clip decision that points at a
    // screenshot would make the bundle invalid.
    bundle.visualSelections = {fx::selection("t1", VisualSelectionKind::screenshot, "c1"),
                               fx::selection("t2", VisualSelectionKind::clip, "c2"),
                               fx::selection("t3", VisualSelectionKind::screenshot, "c3"),
                               fx::selection("t4", VisualSelectionKind::clip, "c4")};
    return bundle;
}

TEST(MeetingReportComposer, ComposesSectionsVisualsManifestAndProvenanceFromAReviewedBundle) {
    MeetingBundle bundle = reviewedBundle();
    // Rules out a broken fixture before the document is looked at.
    ASSERT_TRUE(MeetingBundleValidator::issues(bundle).empty());
    const MeetingReportDocument document = MeetingReportComposer::compose(bundle, reportID, generatedAt);

    EXPECT_EQ(document.schemaVersion, (MeetingSchemaVersion{1, 0}));
    EXPECT_EQ(document.id, reportID);
    EXPECT_EQ(document.meetingBundleID, bundle.id);
    EXPECT_EQ(document.title, "Weekly sync");
    EXPECT_EQ(document.recordedAt, bundle.recording.recordedAt);
    EXPECT_EQ(document.recordingDuration, bundle.recording.duration);
    EXPECT_EQ(document.executiveSummary, bundle.analysisDraft->executiveSummary);
    EXPECT_EQ(document.decisions, bundle.analysisDraft->decisions);
    ASSERT_EQ(document.topics.size(), 4u);
    EXPECT_EQ(document.topics[2].topicID, TopicID("t3"));
    EXPECT_EQ(document.topics[0].actionItems, bundle.topics[0].actionItems);

    // The section for t2 joins two sources: the decision made for the topic and the candidate c2
    // it names, which supplies the thumbnail.
    const ReportVisual& clip = *document.topics[1].visual;
    EXPECT_EQ(clip.kind, VisualCandidateKind::clip);
    EXPECT_EQ(clip.caption, std::optional<std::string>("The plan"));
    EXPECT_EQ(clip.approvedAt, fx::createdAt);
    EXPECT_EQ(clip.thumbnailAsset, bundle.visualCandidates[1].thumbnailAsset());

    EXPECT_EQ(document.interactiveManifest.reportID, reportID);
    // The manifest lists clips only, in topic order. Of the four visuals, c2 and c4 are clips, so
    // t4's clip is at index 1 although its topic is at index 3.
    ASSERT_EQ(document.interactiveManifest.clips.size(), 2u);
    EXPECT_EQ(document.interactiveManifest.clips[0].candidateID, VisualCandidateID("c2"));
    EXPECT_EQ(document.interactiveManifest.clips[1].topicID, TopicID("t4"));
    EXPECT_EQ(document.interactiveManifest.clips[1].timeRange, fx::range(5'000, 6'000));
    // Unlike the manifest, this counts screenshots as well: c1 to c4.
    EXPECT_EQ(document.approvedVisualCandidateIDs().size(), 4u);

    EXPECT_EQ(document.provenance.source, ProvenanceSource::derived);
    EXPECT_EQ(document.provenance.createdAt, generatedAt);
    EXPECT_EQ(document.provenance.inputArtifactIDs, std::vector<std::string>{"bundle-1"});
    EXPECT_EQ(document.provenance.recipeVersion, std::optional<std::string>("meeting-report-composer-v1"));

    // The id and date are arguments and not made during composition, so the same input gives an
    // equal document.
    EXPECT_EQ(document, MeetingReportComposer::compose(bundle, reportID, generatedAt));

    // The draft's operation id is optional. When present it follows the bundle id in the inputs,
    // which lets a report be traced to the run that made its analysis.
    bundle.analysisDraft->provenance.operationID = ProcessingOperationID("op-9");
    EXPECT_EQ(MeetingReportComposer::compose(bundle, reportID, generatedAt).provenance.inputArtifactIDs,
              (std::vector<std::string>{"bundle-1", "op-9"}));
}

TEST(MeetingReportComposer, NoVisualDecisionGivesASectionWithoutVisualEvenWithACaption) {
    MeetingBundle bundle = fx::bundle();
    // noVisual is a decision in its own right: the topic passes the check for missing decisions
    // and simply gets no visual. A topic without a selection is refused instead.
    bundle.visualSelections = {fx::selection("topic-1", VisualSelectionKind::noVisual, std::nullopt)};
    const auto document = MeetingReportComposer::compose(bundle, reportID, generatedAt);
    EXPECT_FALSE(document.topics[0].visual.has_value());
    EXPECT_TRUE(document.interactiveManifest.clips.empty());
    EXPECT_TRUE(document.approvedVisualCandidateIDs().empty());
}

TEST(MeetingReportComposer, BundleWithoutTopicsGivesAnEmptyReport) {
    MeetingBundle bundle = fx::bundle();
    bundle.topics.clear();
    // The selections go with the topics, so that none is left naming a topic that is gone.
    bundle.visualSelections.clear();
    const auto document = MeetingReportComposer::compose(bundle, reportID, generatedAt);
    EXPECT_TRUE(document.topics.empty());
    EXPECT_TRUE(document.interactiveManifest.clips.empty());
}

TEST(MeetingReportComposer, CitesEvidenceInTimeThenIdentifierOrderWithSpeakerNames) {
    MeetingBundle bundle = fx::bundle();
    TranscriptSegment silent = fx::segment("seg-3", 5'000, 9'000);
    // A segment without a speaker is still valid evidence; its citation just has no speaker name.
    silent.speakerID.reset();
    bundle.transcript->segments.push_back(silent);
    // Listed out of order on purpose. By start, z at 1,000 comes first and g at 12,000 last; a and
    // b both start at 5,000, so their ids decide and a goes before b.
    bundle.topics[0].evidence = {fx::evidence("b", "seg-1", 5'000, 6'000), fx::evidence("g", "seg-2", 12'000, 12'500),
                                 fx::evidence("z", "seg-1", 1'000, 2'000), fx::evidence("a", "seg-3", 5'000, 5'500)};
    ASSERT_TRUE(MeetingBundleValidator::issues(bundle).empty()) << MeetingValidationFailure(MeetingBundleValidator::issues(bundle)).message();

    const auto citations = MeetingReportComposer::compose(bundle, reportID, generatedAt).topics[0].evidence;
    std::vector<std::string> order;
    for (const auto& c : citations) order.push_back(c.evidenceID.rawValue());
    EXPECT_EQ(order, (std::vector<std::string>{"z", "a", "b", "g"}));
    EXPECT_EQ(citations[0].speakerName, std::optional<std::string>("Ada"));
    EXPECT_EQ(citations[1].speakerName, std::nullopt);
    EXPECT_EQ(citations[3].speakerName, std::optional<std::string>("Grace"));
}

TEST(MeetingReportComposer, EqualStartsOrderByIdentifierText) {
    MeetingBundle bundle = fx::bundle();
    // Covers 3,000 to 9,000, so that e10 can cite a different segment from e2 and still start at
    // the same moment.
    bundle.transcript->segments.push_back(fx::segment("seg-3", 3'000, 9'000));
    bundle.topics[0].evidence = {fx::evidence("e2", "seg-1", 3'000, 4'000), fx::evidence("e10", "seg-3", 3'000, 3'500)};
    ASSERT_TRUE(MeetingBundleValidator::issues(bundle).empty());
    const auto citations = MeetingReportComposer::compose(bundle, reportID, generatedAt).topics[0].evidence;
    // Ids compare as text, not as numbers: "e10" comes before "e2" because '1' sorts before '2'.
    // The input has them the other way round, so keeping its order would fail.
    EXPECT_EQ(citations[0].evidenceID, EvidenceID("e10"));
    EXPECT_EQ(citations[1].evidenceID, EvidenceID("e2"));
}

TEST(MeetingReportComposer, RefusesBundlesInTheFixedOrderOfChecks) {
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas in the rows capture nothing.
        void (*breakIt)(MeetingBundle&);
        Case expected;
        std::string description;
    };
    const std::vector<Row> rows{
        {"invalid and without transcript",
         [](MeetingBundle& b) {
             // Two faults at once. The empty title makes the bundle invalid, and that must be
             // reported ahead of the missing transcript.
             b.title.clear();
             b.transcript.reset();
         },
         Case::invalidBundle, ""},
        {"no transcript, no draft",
         [](MeetingBundle& b) {
             // Transcript and draft are both gone, which shows that the transcript is checked
             // first. The topic's lists are emptied too, so that the bundle still passes
             // validation and the run gets as far as that check.
             b.transcript.reset();
             b.analysisDraft.reset();
             b.topics[0].evidence.clear();
             b.topics[0].decisions.clear();
             b.topics[0].actionItems.clear();
             b.topics[0].openQuestions.clear();
         },
         Case::transcriptMissing, "A transcript is required to compose a meeting report."},
        {"no draft", [](MeetingBundle& b) { b.analysisDraft.reset(); }, Case::analysisMissing,
         "A reviewed meeting analysis is required to compose a report."},
        {"second topic undecided", [](MeetingBundle& b) { b.topics.push_back(fx::topic("t2")); }, Case::visualDecisionMissing,
         "Topic 't2' has not received a visual review decision."},
        {"clip decision on a screenshot",
         [](MeetingBundle& b) { b.visualSelections[0] = fx::selection("topic-1", VisualSelectionKind::clip, "cand-1"); },
         Case::invalidBundle, "visualSelections[0]: Selection kind or candidate safety is invalid."},
        {"decision names a missing candidate",
         [](MeetingBundle& b) { b.visualSelections[0] = fx::selection("topic-1", VisualSelectionKind::screenshot, "gone"); },
         Case::invalidBundle, ""},
    };
    for (const Row& row : rows) {
        // A fresh bundle for each row, so one row's damage cannot reach the next.
        MeetingBundle bundle = fx::bundle();
        row.breakIt(bundle);
        const auto error = compositionError(bundle);
        EXPECT_EQ(error.errorCase(), row.expected) << row.name;
        // An invalid bundle has no message of its own: the error passes on the text of the
        // validation failure it carries. The other cases have fixed texts, which are compared with
        // the row.
        if (row.expected == Case::invalidBundle) {
            ASSERT_TRUE(error.validationFailure().has_value()) << row.name;
            EXPECT_EQ(error.message(), error.validationFailure()->message()) << row.name;
            EXPECT_FALSE(error.message().empty()) << row.name;
        } else {
            EXPECT_EQ(error.message(), row.description) << row.name;
        }
    }
}

TEST(MeetingReportComposer, InvalidBundleListsEveryIssueAndMissingCandidateIsAValidationIssue) {
    MeetingBundle bundle = fx::bundle();
    // "gone" matches no candidate. Validation finds this first, so the error is invalidBundle and
    // not the composer's own case for a missing candidate.
    bundle.visualSelections[0] = fx::selection("topic-1", VisualSelectionKind::screenshot, "gone");
    const auto error = compositionError(bundle);
    ASSERT_EQ(error.errorCase(), Case::invalidBundle);
    EXPECT_NE(error.message().find("Selected candidate is missing."), std::string::npos);
    const auto issues = MeetingBundleValidator::issues(bundle);
    // The error holds the same issues, in the same order, as a direct call to the validator, so a
    // caller can show them without validating again.
    EXPECT_EQ(error.validationFailure()->issues(), issues);
}

// A bundle validated once composes as the bundle itself does, report or refusal alike, so a
// preview's validation serves the export after it.
TEST(MeetingReportComposer, AValidatedBundleComposesAsTheBundleDoes) {
    // All three bundles pass validation. The last two are refused by checks that come after it,
    // which a validated bundle must therefore still go through.
    const std::pair<const char*, MeetingBundle (*)()> bundles[] = {
        {"reviewed", [] { return reviewedBundle(); }},
        {"no draft",
         [] {
             MeetingBundle b = fx::bundle();
             b.analysisDraft.reset();
             return b;
         }},
        {"second topic undecided",
         [] {
             MeetingBundle b = fx::bundle();
             b.topics.push_back(fx::topic("t2"));
             return b;
         }},
    };
    for (const auto& [name, make] : bundles) {
        const MeetingBundle bundle = make();
        // Validation gets its own shared, constant copy, and the plain bundle stays available for
        // the other overload.
        const auto validated = MeetingBundleValidator::validated(std::make_shared<const MeetingBundle>(bundle));
        // The plain bundle sets the expectation. If it composes, the documents are compared; if it
        // is refused, the validated one must be refused with an equal error.
        try {
            const MeetingReportDocument document = MeetingReportComposer::compose(bundle, reportID, generatedAt);
            EXPECT_EQ(MeetingReportComposer::compose(validated, reportID, generatedAt), document) << name;
        } catch (const MeetingReportCompositionError& error) {
            try {
                (void)MeetingReportComposer::compose(validated, reportID, generatedAt);
                ADD_FAILURE() << name << ": the validated bundle was composed";
            } catch (const MeetingReportCompositionError& again) {
                EXPECT_EQ(again, error) << name;
            }
        }
    }
}

// A stop reaches the composition of a long bundle, validated already or not.
TEST(MeetingReportComposer, AStopEndsTheCompositionOfALongBundle) {
    MeetingBundle bundle = fx::bundle();
    // The ids run from sp-0 to sp-2047, so each added speaker is distinct and the bundle stays
    // valid while it grows long.
    for (int i = 0; i < 2'048; ++i) {
        bundle.transcript->speakers.push_back(MeetingSpeaker{SpeakerID("sp-" + std::to_string(i)), "S", std::nullopt, false});
    }
    // Validated before the stop is requested and without a token, so the stop can only take effect
    // in the composition.
    const auto validated = MeetingBundleValidator::validated(std::make_shared<const MeetingBundle>(bundle));
    std::stop_source stop;
    // The token is already stopped when compose is called, so the outcome does not depend on
    // timing between threads.
    stop.request_stop();
    EXPECT_THROW((void)MeetingReportComposer::compose(bundle, reportID, generatedAt, stop.get_token()), CancellationError);
    EXPECT_THROW((void)MeetingReportComposer::compose(validated, reportID, generatedAt, stop.get_token()), CancellationError);
    // Without a token nothing can stop the run, and the cancelled attempt has left the validated
    // bundle fit to compose.
    EXPECT_NO_THROW((void)MeetingReportComposer::compose(validated, reportID, generatedAt));
}

TEST(MeetingReportComposer, IdentifierErrorDescriptions) {
    using E = MeetingReportCompositionError;
    // These errors are built directly, not through compose. The identifier is quoted in the text;
    // it names a candidate in each of them except the missing reference, where it names the topic.
    EXPECT_EQ(E::withIdentifier(Case::clipMetadataMissing, "c7").message(), "Clip candidate 'c7' has incomplete clip metadata.");
    EXPECT_EQ(E::withIdentifier(Case::selectedCandidateUnsafe, "c7").message(), "Approved candidate 'c7' is not safe for export.");
    EXPECT_EQ(E::withIdentifier(Case::selectedCandidateReferenceMissing, "t1").message(),
              "The visual decision for topic 't1' does not reference a candidate.");
    EXPECT_EQ(E::withIdentifier(Case::selectedCandidateMissing, "c7").message(), "Approved candidate 'c7' is missing.");
    EXPECT_EQ(E::withIdentifier(Case::selectedCandidateKindMismatch, "c7").message(),
              "Approved candidate 'c7' does not match the selected visual kind.");
    // Equality takes in the identifier as well as the case, so comparing two refusals also checks
    // that they blame the same item.
    EXPECT_NE(E::withIdentifier(Case::clipMetadataMissing, "c7"), E::withIdentifier(Case::clipMetadataMissing, "c8"));
}

}  // namespace
}  // namespace meeting_report_composer_tests

}  // namespace zentavo::meeting
