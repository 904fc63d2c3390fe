/*
 * Turns a meeting bundle into a report document, or throws at the first thing that keeps it from
 * being published. The two public overloads differ in one step: one runs the validator first, the
 * other takes a bundle whose type says that was done, and both then call composeValid. There the
 * bundle's records are indexed by identifier, each topic is joined with its visual decision, the
 * chosen candidate and the speakers of its evidence, and the results are gathered into sections
 * and a clip list. Nothing is kept between calls, and the bundle is read through const references
 * throughout.
 */
#include "ZentavoMeeting/Report/MeetingReportComposer.h"

#include <algorithm>
#include <unordered_map>

#include "Foundation/Concurrency/Cancellation.h"
#include "ZentavoMeeting/Contracts/MeetingBundleValidator.h"
#include "ZentavoMeeting/Contracts/TextRules.h"

namespace zentavo::meeting {

// Keeps the whole validation failure, from which message() takes its text; the identifier stays
// empty.
MeetingReportCompositionError MeetingReportCompositionError::invalidBundle(MeetingValidationFailure failure) {
    MeetingReportCompositionError error(Case::invalidBundle);
    error.failure_ = std::move(failure);
    return error;
}

// Which identifier is expected depends on the case: a topic's for a missing decision or a missing
// candidate reference, a candidate's for the others, since message() words its sentence around it.
MeetingReportCompositionError MeetingReportCompositionError::withIdentifier(Case errorCase, std::string identifier) {
    MeetingReportCompositionError error(errorCase);
    error.identifier_ = std::move(identifier);
    return error;
}

// The switch has no default and returns for each enumerator, so the empty string at the end is
// reached only by a value outside the enum. A new case needs its text here.
std::string MeetingReportCompositionError::message() const {
    switch (case_) {
        case Case::invalidBundle: return failure_ ? failure_->message() : std::string();
        case Case::visualDecisionMissing: return "Topic '" + identifier_ + "' has not received a visual review decision.";
        case Case::selectedCandidateReferenceMissing:
            return "The visual decision for topic '" + identifier_ + "' does not reference a candidate.";
        case Case::selectedCandidateMissing: return "Approved candidate '" + identifier_ + "' is missing.";
        case Case::selectedCandidateUnsafe: return "Approved candidate '" + identifier_ + "' is not safe for export.";
        case Case::selectedCandidateKindMismatch:
            return "Approved candidate '" + identifier_ + "' does not match the selected visual kind.";
        case Case::clipMetadataMissing: return "Clip candidate '" + identifier_ + "' has incomplete clip metadata.";
        case Case::transcriptMissing: return "A transcript is required to compose a meeting report.";
        case Case::analysisMissing: return "A reviewed meeting analysis is required to compose a report.";
    }
    return {};
}

namespace {

using CompositionError = MeetingReportCompositionError;

// Maps identifiers to pointers into `records`, so an index must not outlive the vector or see it
// change. The callers below pass vectors of the const bundle, which stays put for the whole
// composition. The ID type is named by the caller because it cannot be deduced from the arguments.
template <class ID, class Record, class Key>
std::unordered_map<ID, const Record*> indexBy(const std::vector<Record>& records, Key key, PeriodicStopCheck& checkStop) {
    std::unordered_map<ID, const Record*> index;
    index.reserve(records.size());
    for (const auto& record : records) {
        checkStop();
        // emplace leaves an existing entry alone, so if two records shared a key the first in the
        // vector would be the one found.
        index.emplace(key(record), &record);
    }
    return index;
}

// The two enums are separate types, so equal meanings are paired by hand. A selection of noVisual
// matches neither pair and gives false; the caller skips such selections before asking.
bool kindMatches(VisualSelectionKind selected, VisualCandidateKind candidate) {
    return (selected == VisualSelectionKind::screenshot && candidate == VisualCandidateKind::screenshot) ||
           (selected == VisualSelectionKind::clip && candidate == VisualCandidateKind::clip);
}

// The composition of a bundle known to be valid.
MeetingReportDocument composeValid(const MeetingBundle& bundle, const ReportID& reportID, Date generatedAt, const std::stop_token& stop) {
    // One check object is shared by the four index builds and the topic and evidence loops, so a
    // long bundle can be abandoned at any of these stages.
    PeriodicStopCheck checkStop(stop);
    // Both optionals are tested before the references below dereference them. The transcript comes
    // first, so a bundle lacking both reports the transcript.
    if (!bundle.transcript) throw CompositionError::transcriptMissing();
    if (!bundle.analysisDraft) throw CompositionError::analysisMissing();
    const MeetingTranscript& transcript = *bundle.transcript;
    const MeetingAnalysisDraft& draft = *bundle.analysisDraft;

    // The lookups below run once per topic or per citation; with these indexes they avoid a scan
    // of the vectors each time.
    const auto candidates = indexBy<VisualCandidateID>(bundle.visualCandidates, [](const VisualCandidate& c) { return c.id(); }, checkStop);
    const auto selections = indexBy<TopicID>(bundle.visualSelections, [](const TopicVisualSelection& s) { return s.topicID; }, checkStop);
    const auto segments = indexBy<TranscriptSegmentID>(transcript.segments, [](const TranscriptSegment& s) { return s.id; }, checkStop);
    const auto speakers = indexBy<SpeakerID>(transcript.speakers, [](const MeetingSpeaker& s) { return s.id; }, checkStop);

    std::vector<ReportTopicSection> sections;
    std::vector<InteractiveReportClip> clips;
    sections.reserve(bundle.topics.size());

    for (const MeetingTopic& topic : bundle.topics) {
        checkStop();
        const auto selectionIt = selections.find(topic.id);
        // A topic without a decision stops the report. Deciding to show nothing is a decision too,
        // recorded as noVisual, and so differs from having no entry here.
        if (selectionIt == selections.end()) throw CompositionError::withIdentifier(CompositionError::Case::visualDecisionMissing, topic.id.rawValue());
        const TopicVisualSelection& selection = *selectionIt->second;

        std::optional<ReportVisual> visual;
        // With noVisual the optional stays empty and a candidateID left in the selection is
        // ignored.
        if (selection.kind != VisualSelectionKind::noVisual) {
            // The reference is tested before it is dereferenced for the lookup. This error names
            // the topic, as there is no candidate to name; the next ones name the candidate.
            if (!selection.candidateID) {
                throw CompositionError::withIdentifier(CompositionError::Case::selectedCandidateReferenceMissing, topic.id.rawValue());
            }
            const auto candidateIt = candidates.find(*selection.candidateID);
            if (candidateIt == candidates.end()) {
                throw CompositionError::withIdentifier(CompositionError::Case::selectedCandidateMissing, selection.candidateID->rawValue());
            }
            const VisualCandidate& candidate = *candidateIt->second;
            // Any classification other than safeForReview is refused, so one added to the enum
            // later is refused as well until it is allowed here.
            if (candidate.safety() != VisualSafetyClassification::safeForReview) {
                throw CompositionError::withIdentifier(CompositionError::Case::selectedCandidateUnsafe, candidate.id().rawValue());
            }
            if (!kindMatches(selection.kind, candidate.kind())) {
                throw CompositionError::withIdentifier(CompositionError::Case::selectedCandidateKindMismatch, candidate.id().rawValue());
            }
            // The members are given by position and must follow the order declared in
            // ReportVisual. The caption and approval date come from the selection, the rest from
            // the candidate.
            visual = ReportVisual{candidate.id(),           candidate.kind(),      candidate.asset(),
                                  candidate.thumbnailAsset(), candidate.frameTimestamp(), candidate.clipRange(),
                                  selection.caption,        selection.approval.decidedAt};
            if (candidate.kind() == VisualCandidateKind::clip) {
                // A clip needs both its thumbnail and its range, because the clip record holds
                // them as plain values and the two dereferences below rely on this test. A
                // screenshot may lack either.
                if (!candidate.thumbnailAsset() || !candidate.clipRange()) {
                    throw CompositionError::withIdentifier(CompositionError::Case::clipMetadataMissing, candidate.id().rawValue());
                }
                // A clip thus appears twice in the report, in its topic's section and in the
                // manifest, and the manifest's clips follow topic order.
                clips.push_back(InteractiveReportClip{topic.id, candidate.id(), candidate.asset(), *candidate.thumbnailAsset(),
                                                      *candidate.clipRange(), selection.caption});
            }
        }

        std::vector<ReportEvidenceCitation> citations;
        citations.reserve(topic.evidence.size());
        for (const TranscriptEvidence& evidence : topic.evidence) {
            checkStop();
            std::optional<std::string> speakerName;
            // The speaker is found in two steps, evidence to segment and segment to speaker. A
            // miss at either step, or a segment without a speaker, leaves the name empty and keeps
            // the citation.
            if (const auto segmentIt = segments.find(evidence.segmentID); segmentIt != segments.end() && segmentIt->second->speakerID) {
                if (const auto speakerIt = speakers.find(*segmentIt->second->speakerID); speakerIt != speakers.end()) {
                    speakerName = speakerIt->second->displayName;
                }
            }
            citations.push_back(ReportEvidenceCitation{evidence.id, evidence.segmentID, std::move(speakerName), evidence.timeRange,
                                                       evidence.excerpt});
        }
        // Identifier ties compare canonical forms, so equivalent spellings order alike.
        std::stable_sort(citations.begin(), citations.end(), [](const ReportEvidenceCitation& a, const ReportEvidenceCitation& b) {
            // Citations are put in order of start time: starts of 9000, 4000 and 6000 ms come out
            // as 4000, 6000, 9000. The end time plays no part, and citations equal in both start
            // and canonical identifier keep the topic's order because the sort is stable.
            if (a.timeRange.start() != b.timeRange.start()) return a.timeRange.start() < b.timeRange.start();
            return detail::canonicalForm(a.evidenceID.rawValue()) < detail::canonicalForm(b.evidenceID.rawValue());
        });

        sections.push_back(ReportTopicSection{topic.id, topic.title, topic.summary, topic.timeRange, std::move(citations),
                                              topic.decisions, topic.actionItems, topic.openQuestions, std::move(visual)});
    }

    ArtifactProvenance provenance;
    provenance.source = ProvenanceSource::derived;
    provenance.createdAt = generatedAt;
    // The bundle's identifier comes first, followed by the analysis operation's if the draft
    // recorded one, so the list gains one or two entries here.
    provenance.inputArtifactIDs.push_back(bundle.id.rawValue());
    if (draft.provenance.operationID) provenance.inputArtifactIDs.push_back(draft.provenance.operationID->rawValue());
    provenance.recipeVersion = MeetingReportComposer::recipeVersion;

    // Also filled by position, so a member added to MeetingReportDocument must be added at the
    // same place here. The manifest repeats the report's identifier, and the sections and clips
    // are moved because they are not used again.
    return MeetingReportDocument{MeetingSchemaVersion{1, 0},
                                 reportID,
                                 bundle.id,
                                 bundle.title,
                                 bundle.recording.recordedAt,
                                 bundle.recording.duration,
                                 generatedAt,
                                 draft.executiveSummary,
                                 std::move(sections),
                                 draft.decisions,
                                 draft.actionItems,
                                 draft.openQuestions,
                                 InteractiveMeetingReportManifest{MeetingSchemaVersion{1, 0}, reportID, std::move(clips)},
                                 std::move(provenance)};
}

}  // namespace

MeetingReportDocument MeetingReportComposer::compose(const MeetingBundle& bundle, const ReportID& reportID, Date generatedAt,
                                                     const std::stop_token& stop) {
    // Any issue at all refuses the bundle, and the complete list travels in the error instead of
    // the first issue alone.
    if (auto issues = MeetingBundleValidator::issues(bundle, stop); !issues.empty()) {
        throw CompositionError::invalidBundle(MeetingValidationFailure(std::move(issues)));
    }
    return composeValid(bundle, reportID, generatedAt, stop);
}

// Skipping the validator does not skip composeValid's own checks: a missing decision or an unsafe
// candidate still throws from here.
MeetingReportDocument MeetingReportComposer::compose(const ValidatedMeetingBundle& bundle, const ReportID& reportID, Date generatedAt,
                                                     const std::stop_token& stop) {
    return composeValid(bundle.bundle(), reportID, generatedAt, stop);
}

}  // namespace zentavo::meeting
