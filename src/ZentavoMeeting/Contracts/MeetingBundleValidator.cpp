/*
 * Walks a whole meeting bundle and collects each broken rule as an issue with a code, a path and a
 * message, instead of stopping at the first. One Context travels through the walk: the recording's
 * duration and the presence of a transcript are set first, the transcript step fills the speaker
 * and segment indexes, and the topic step fills the topic identifiers that candidates and
 * selections are checked against. The steps must therefore keep their order. The public entry
 * points return the list, throw when it is not empty, or wrap a bundle that produced no issues.
 */
#include "ZentavoMeeting/Contracts/MeetingBundleValidator.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Formatting/Iso8601.h"
#include "ZentavoMeeting/Contracts/TextRules.h"

namespace zentavo::meeting {

namespace {

using Code = MeetingValidationIssue::Code;
using Issues = std::vector<MeetingValidationIssue>;
using SegmentIndex = std::unordered_map<TranscriptSegmentID, const TranscriptSegment*>;

void add(Issues& issues, Code code, std::string path, std::string message) {
    issues.push_back(MeetingValidationIssue{code, std::move(path), std::move(message)});
}

// Builds the path of a list entry with a zero-based position: "topics" and 2 give "topics[2]".
std::string element(std::string_view list, std::size_t position) {
    std::string path(list);
    path += '[';
    path += std::to_string(position);
    path += ']';
    return path;
}

// Appends a member name to a path, so "topics[2]" and "title" give "topics[2].title". Nested calls
// of this and element build the deeper paths.
std::string field(std::string_view prefix, std::string_view name) {
    std::string path(prefix);
    path += '.';
    path += name;
    return path;
}

// Every 1,024 records: a stop ends a long walk within a millisecond or so.
using StopCheck = PeriodicStopCheck;

// Short lists (the usual case for evidence and insights) are compared pairwise, which beats
// building a hash set; long lists go through one.
template <typename List, typename Key>
bool hasDuplicate(const List& list, Key key, StopCheck& checkStop) {
    const std::size_t n = list.size();
    if (n < 2) return false;
    // Sixteen entries need at most 120 comparisons, so this branch does without a stop check.
    if (n <= 16) {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                if (key(list[i]) == key(list[j])) return true;
        return false;
    }
    using Id = std::decay_t<decltype(key(list[0]))>;
    // The set holds copies of the keys, since decay strips the reference that the key function may
    // return.
    std::unordered_set<Id> seen;
    seen.reserve(n);
    for (const auto& item : list) {
        checkStop();
        // The second member is false when an equal key is already in the set, so the walk ends at
        // the first repeat.
        if (!seen.insert(key(item)).second) return true;
    }
    return false;
}

// State shared by the steps of one walk. The segment index points into the bundle's own segment
// vector, so the bundle must stay alive and unchanged until the walk is over.
struct Context {
    explicit Context(const std::stop_token& stop) : checkStop(stop) {}

    StopCheck checkStop;
    MediaTimestamp duration;
    // True when the bundle has a transcript. Only then are items without evidence, and evidence
    // naming an unknown segment, reported.
    bool requiresTranscript = false;
    SegmentIndex segmentsByID;
    std::unordered_set<SpeakerID> speakerIDs;
    // Filled by validateTopics. If candidates or selections were checked earlier, every topic they
    // name would look missing.
    std::unordered_set<TopicID> topicIDs;
    Issues issues;
};

void checkSchema(const MeetingSchemaVersion& version, std::string path, Issues& issues) {
    // The minor number never causes an issue: 1.9 passes, while 2.0 is reported as "Unsupported
    // schema 2.0."
    if (version.major == 1) return;
    add(issues, Code::unsupportedSchema, std::move(path),
        "Unsupported schema " + std::to_string(version.major) + "." + std::to_string(version.minor) + ".");
}

// Dates are shown and exported as calendar dates; a time no calendar date names (a hostile
// 1e300) is refused here rather than reaching a formatter.
bool dateIsSupported(const Date& date) { return isIso8601Representable(date.timeIntervalSince1970); }
constexpr const char* unsupportedDateMessage = "Date is outside the supported range (years 0000 to 9999).";

// The two checks are independent, so one provenance can yield two issues. The path is moved away
// by the second, so anything that still needs it must come before.
void validateProvenance(const ArtifactProvenance& provenance, std::string path, Issues& issues) {
    if (!dateIsSupported(provenance.createdAt)) add(issues, Code::invalidProvenance, field(path, "createdAt"), unsupportedDateMessage);
    if (provenance.source == ProvenanceSource::provider && !provenance.provider)
        add(issues, Code::invalidProvenance, std::move(path), "Provider-generated content must identify its provider and model.");
}

void validateRecording(const ImmutableRecordingReference& recording, Context& context) {
    Issues& issues = context.issues;
    checkSchema(recording.schemaVersion, "recording.schemaVersion", issues);
    // Testing the duration for zero is enough because a MediaTimestamp is never negative. The
    // finite test is needed besides the sign test, as infinity is also greater than zero.
    if (recording.duration.milliseconds() == 0 || !std::isfinite(recording.frameRate) || !(recording.frameRate > 0.0))
        add(issues, Code::invalidRecording, "recording", "Recording duration and frame rate must be positive.");

    // The whole track list shares one flag and so yields at most one issue, however many tracks
    // are wrong. Two tracks with index 0, for example, fail on the second insert.
    bool tracksValid = true;
    detail::TrackIndexSet indexes;
    indexes.reserve(recording.audioTracks.size());
    for (const auto& track : recording.audioTracks) {
        context.checkStop();
        if (!indexes.insert(track.index).second || track.index < 0 || track.channelCount < 1 || track.sampleRate < 1)
            tracksValid = false;
    }
    if (!tracksValid)
        add(issues, Code::invalidRecording, "recording.audioTracks",
            "Audio tracks require unique nonnegative indexes and positive formats.");
    if (!dateIsSupported(recording.recordedAt)) add(issues, Code::invalidRecording, "recording.recordedAt", unsupportedDateMessage);
}

// The end may coincide with the end of the recording: with a duration of 60000 ms, a range from
// 55000 to 60000 passes and one ending at 60001 does not.
bool insideRecording(const MediaTimeRange& range, MediaTimestamp duration) {
    return !range.isEmpty() && range.end() <= duration;
}

// Collects the speakers before looking at segments, because each segment's speaker is looked up in
// that set. The segment index built here is what validateEvidence later uses for topics and the
// analysis draft.
void validateTranscript(const MeetingTranscript& transcript, Context& context) {
    Issues& issues = context.issues;
    checkSchema(transcript.schemaVersion, "transcript.schemaVersion", issues);
    validateProvenance(transcript.provenance, "transcript.provenance", issues);

    context.speakerIDs.reserve(transcript.speakers.size());
    // Repeated speakers are reported once for the list, whereas blank names get one issue each,
    // with their position, in the second pass.
    bool duplicateSpeaker = false;
    for (const auto& speaker : transcript.speakers) {
        context.checkStop();
        if (!context.speakerIDs.insert(speaker.id).second) duplicateSpeaker = true;
    }
    if (duplicateSpeaker)
        add(issues, Code::duplicateIdentifier, "transcript.speakers", "Speaker identifiers must be unique.");
    for (std::size_t j = 0; j < transcript.speakers.size(); ++j) {
        context.checkStop();
        if (detail::isBlank(transcript.speakers[j].displayName))
            add(issues, Code::emptyText, field(element("transcript.speakers", j), "displayName"), "Speaker name is empty.");
    }

    context.segmentsByID.reserve(transcript.segments.size());
    for (std::size_t i = 0; i < transcript.segments.size(); ++i) {
        context.checkStop();
        const TranscriptSegment& segment = transcript.segments[i];
        const std::string prefix = element("transcript.segments", i);
        // The last holder of an identifier is the one evidence is judged against.
        auto [slot, inserted] = context.segmentsByID.try_emplace(segment.id, &segment);
        if (!inserted) {
            // try_emplace leaves an existing entry alone, so the pointer is replaced by hand. If
            // entries 0 and 3 share an identifier, the issue names entry 3 and evidence is then
            // compared with the time range of entry 3.
            slot->second = &segment;
            add(issues, Code::duplicateIdentifier, field(prefix, "id"), "Transcript segment identifier is duplicated.");
        }
        // A segment without a speaker is accepted; only an identifier that no listed speaker has
        // is an issue.
        if (segment.speakerID && !context.speakerIDs.contains(*segment.speakerID))
            add(issues, Code::missingReference, field(prefix, "speakerID"), "Referenced speaker does not exist.");
        if (!insideRecording(segment.timeRange, context.duration))
            add(issues, Code::invalidTimeRange, field(prefix, "timeRange"), "Segment must be nonempty and inside the recording.");
        if (detail::isBlank(segment.text))
            add(issues, Code::emptyText, field(prefix, "text"), "Segment text is empty.");
        for (std::size_t j = 0; j < segment.words.size(); ++j) {
            context.checkStop();
            const MediaTimeRange& word = segment.words[j].timeRange;
            // Words are measured against their own segment, not the recording, so a segment
            // outside the recording does not by itself make its words wrong.
            if (word.isEmpty() || !segment.timeRange.contains(word))
                add(issues, Code::invalidTimeRange, field(element(field(prefix, "words"), j), "timeRange"),
                    "Word timing must be nonempty and inside its segment.");
        }
        validateProvenance(segment.provenance, field(prefix, "provenance"), issues);
    }
}

// Whether any two of the ranges overlap, in O(n log n). Nonempty ranges overlap when, taken
// in order of their starts, one starts before an earlier one has ended; an empty range overlaps
// only a nonempty range it lies strictly inside, and those are disjoint once the first test
// passes, so one binary search finds the only candidate.
bool anyRangesOverlap(std::vector<MediaTimeRange>& ranges) {
    // Reorders the caller's vector: nonempty ranges go to the front and only those are sorted, as
    // the empty ones are looked up one by one below.
    const auto firstEmpty = std::partition(ranges.begin(), ranges.end(), [](const MediaTimeRange& r) { return !r.isEmpty(); });
    const auto byStart = [](const MediaTimeRange& a, const MediaTimeRange& b) { return a.start() < b.start(); };
    std::sort(ranges.begin(), firstEmpty, byStart);
    for (auto it = ranges.begin(); it != firstEmpty; ++it) {
        // Comparing neighbours is enough: if each range starts at or after the end of the one
        // before, ranges further apart cannot meet either. Ranges 0 to 100 and 100 to 200 only
        // touch and pass; 0 to 100 and 50 to 80 overlap, since 50 is below 100.
        if (it != ranges.begin() && it->start() < std::prev(it)->end()) return true;
    }
    for (auto point = firstEmpty; point != ranges.end(); ++point) {
        // The last nonempty range starting before the point.
        const auto after = std::lower_bound(ranges.begin(), firstEmpty, *point, byStart);
        // Given a nonempty range from 0 to 100, an empty one at 50 counts as overlapping. One at 0
        // does not, because no range starts before it, nor does one at 100, because 100 is not
        // below the end.
        if (after != ranges.begin() && point->start() < std::prev(after)->end()) return true;
    }
    return false;
}

// Only ranges that name the same segment are compared. The pairwise branch and the grouped branch
// must agree on what an overlap is, or adding a seventeenth entry could change the result for the
// same ranges.
bool anyEvidenceOverlaps(const std::vector<TranscriptEvidence>& evidence) {
    const std::size_t n = evidence.size();
    if (n < 2) return false;
    // Short lists, the usual case, are compared pairwise.
    if (n <= 16) {
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = a + 1; b < n; ++b)
                if (evidence[a].segmentID == evidence[b].segmentID && evidence[a].timeRange.overlaps(evidence[b].timeRange)) return true;
        return false;
    }
    // The ranges are copied into these vectors, so the reordering done by anyRangesOverlap leaves
    // the evidence list as it was.
    std::unordered_map<TranscriptSegmentID, std::vector<MediaTimeRange>> bySegment;
    bySegment.reserve(n);
    for (const auto& item : evidence) bySegment[item.segmentID].push_back(item.timeRange);
    // The map's order is unspecified, but that cannot show in the result, which only says whether
    // some group overlaps.
    for (auto& [segment, ranges] : bySegment)
        if (anyRangesOverlap(ranges)) return true;
    return false;
}

// Checks one evidence list against the segment index and, when ownerRange is set, against the
// owner's range too. Without a transcript the index is empty, so only repeated identifiers and
// overlaps can be reported.
void validateEvidence(const std::vector<TranscriptEvidence>& evidence, const std::string& path,
                      const std::optional<MediaTimeRange>& ownerRange, Context& context) {
    Issues& issues = context.issues;
    if (hasDuplicate(evidence, [](const TranscriptEvidence& e) -> const EvidenceID& { return e.id; }, context.checkStop))
        add(issues, Code::duplicateIdentifier, path, "Evidence IDs must be unique.");

    for (std::size_t k = 0; k < evidence.size(); ++k) {
        context.checkStop();
        const TranscriptEvidence& item = evidence[k];
        const auto found = context.segmentsByID.find(item.segmentID);
        if (found != context.segmentsByID.end()) {
            const MediaTimeRange& segmentRange = found->second->timeRange;
            // Timing is judged only once the segment is found. With a segment from 0 to 10000 and
            // an owner from 5000 to 20000, evidence from 2000 to 4000 fits the segment but not the
            // owner and is reported.
            if (item.timeRange.isEmpty() || !segmentRange.contains(item.timeRange) ||
                (ownerRange && !ownerRange->contains(item.timeRange)))
                add(issues, Code::invalidTimeRange, field(element(path, k), "timeRange"),
                    "Evidence timing must be nonempty and inside its segment and owner.");
        } else if (context.requiresTranscript) {
            add(issues, Code::missingReference, field(element(path, k), "segmentID"),
                "Referenced transcript segment does not exist.");
        }
    }

    // At most one overlap issue per list.
    if (anyEvidenceOverlaps(evidence))
        add(issues, Code::overlappingEvidence, path, "Evidence ranges for the same transcript segment overlap.");
}

// Messages that differ between kinds of item, so that validateItems can serve insights and action
// items alike.
struct ItemTexts {
    const char* duplicate;
    const char* empty;
    const char* missingEvidence;
};

// Works for any item type with id, text, evidence and provenance members. The owner's range is
// passed through unchanged to the evidence check.
template <typename Item>
void validateItems(const std::vector<Item>& items, const std::string& path, const std::optional<MediaTimeRange>& ownerRange,
                   const ItemTexts& texts, Context& context) {
    Issues& issues = context.issues;
    if (hasDuplicate(items, [](const Item& item) -> const auto& { return item.id; }, context.checkStop))
        add(issues, Code::duplicateIdentifier, path, texts.duplicate);
    for (std::size_t k = 0; k < items.size(); ++k) {
        context.checkStop();
        const Item& item = items[k];
        const std::string prefix = element(path, k);
        if (detail::isBlank(item.text)) add(issues, Code::emptyText, field(prefix, "text"), texts.empty);
        // This has to be tested here, because validateEvidence adds nothing for an empty list.
        if (context.requiresTranscript && item.evidence.empty())
            add(issues, Code::missingReference, field(prefix, "evidence"), texts.missingEvidence);
        validateEvidence(item.evidence, field(prefix, "evidence"), ownerRange, context);
        validateProvenance(item.provenance, field(prefix, "provenance"), issues);
    }
}

// Used for decisions and open questions alike, both being lists of insights.
constexpr ItemTexts insightTexts{"Insight IDs must be unique.", "Insight is empty.", "Every insight requires timestamp evidence."};
constexpr ItemTexts actionTexts{"Action IDs must be unique.", "Action item is empty.",
                                "Every action item requires timestamp evidence."};

// The first pass gathers all topic identifiers for the later steps and notes repeats, which give a
// single issue for the list. The second pass checks each topic with everything it contains.
void validateTopics(const std::vector<MeetingTopic>& topics, Context& context) {
    Issues& issues = context.issues;
    context.topicIDs.reserve(topics.size());
    bool duplicate = false;
    for (const auto& topic : topics) {
        context.checkStop();
        if (!context.topicIDs.insert(topic.id).second) duplicate = true;
    }
    if (duplicate) add(issues, Code::duplicateIdentifier, "topics", "Topic identifiers must be unique.");

    for (std::size_t i = 0; i < topics.size(); ++i) {
        context.checkStop();
        const MeetingTopic& topic = topics[i];
        const std::string prefix = element("topics", i);
        checkSchema(topic.schemaVersion, field(prefix, "schemaVersion"), issues);
        if (detail::isBlank(topic.title)) add(issues, Code::emptyText, field(prefix, "title"), "Topic title is empty.");
        if (!insideRecording(topic.timeRange, context.duration))
            add(issues, Code::invalidTimeRange, field(prefix, "timeRange"), "Topic must be nonempty and inside the recording.");
        // The topic's range bounds its evidence and that of its items, even when the range itself
        // has just been reported.
        const std::optional<MediaTimeRange> owner = topic.timeRange;
        validateEvidence(topic.evidence, field(prefix, "evidence"), owner, context);
        validateItems(topic.decisions, field(prefix, "decisions"), owner, insightTexts, context);
        validateItems(topic.actionItems, field(prefix, "actionItems"), owner, actionTexts, context);
        validateItems(topic.openQuestions, field(prefix, "openQuestions"), owner, insightTexts, context);
        validateProvenance(topic.provenance, field(prefix, "provenance"), issues);
    }
}

// The candidate's own construction rules again, plus the bounds that need the recording.
bool candidateIsSound(const VisualCandidate& candidate, MediaTimestamp duration) {
    bool shape = false;
    if (candidate.kind() == VisualCandidateKind::screenshot) {
        // A still frame may lie exactly at the end of the recording. The timestamp is tested for
        // presence before it is read, so the order of the conditions matters.
        shape = candidate.frameTimestamp() && *candidate.frameTimestamp() <= duration && !candidate.clipRange();
    } else {
        // Every kind other than a screenshot must have a nonempty clip range and a thumbnail, and
        // no frame timestamp. The range's presence is tested before its members are used.
        shape = !candidate.frameTimestamp() && candidate.clipRange() && !candidate.clipRange()->isEmpty() &&
                candidate.clipRange()->end() <= duration && candidate.thumbnailAsset();
    }
    return shape && isWellFormedPerceptualHash(candidate.perceptualHash()) &&
           candidate.safety() == VisualSafetyClassification::safeForReview;
}

// Reads the topic identifiers gathered by validateTopics. A candidate with a wrong shape gets one
// issue for the shape as a whole, and its proposals and provenance are still checked.
void validateCandidates(const std::vector<VisualCandidate>& candidates, Context& context) {
    Issues& issues = context.issues;
    if (hasDuplicate(candidates, [](const VisualCandidate& c) -> const VisualCandidateID& { return c.id(); }, context.checkStop))
        add(issues, Code::duplicateIdentifier, "visualCandidates", "Visual candidate identifiers must be unique.");
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        context.checkStop();
        const VisualCandidate& candidate = candidates[i];
        const std::string prefix = element("visualCandidates", i);
        checkSchema(candidate.schemaVersion(), field(prefix, "schemaVersion"), issues);
        if (!candidateIsSound(candidate, context.duration))
            add(issues, Code::invalidVisualCandidate, prefix, "Candidate shape is invalid or it is not safe for review.");
        // Each proposal naming an unknown topic adds its own issue. The path stops at the list, so
        // two such proposals give two issues with the same path.
        for (const auto& proposal : candidate.relevanceProposals()) {
            context.checkStop();
            if (!context.topicIDs.contains(proposal.topicID))
                add(issues, Code::missingReference, field(prefix, "relevanceProposals"),
                    "Relevance proposal references a missing topic.");
        }
        validateProvenance(candidate.provenance(), field(prefix, "provenance"), issues);
    }
}

// Checks each decision in stages and leaves an entry early when later stages would have nothing to
// work on. The index holds pointers into the candidates vector, which must stay unchanged
// meanwhile.
void validateSelections(const std::vector<TopicVisualSelection>& selections, const std::vector<VisualCandidate>& candidates,
                        Context& context) {
    Issues& issues = context.issues;
    // The first candidate with an identifier is the one selections are judged against.
    std::unordered_map<VisualCandidateID, const VisualCandidate*> candidateIndex;
    candidateIndex.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        context.checkStop();
        candidateIndex.try_emplace(candidate.id(), &candidate);
    }

    // The key is the topic, not the candidate, so one candidate may be chosen for several topics.
    if (hasDuplicate(selections, [](const TopicVisualSelection& s) -> const TopicID& { return s.topicID; }, context.checkStop))
        add(issues, Code::invalidVisualSelection, "visualSelections", "Each topic may have only one final visual decision.");

    for (std::size_t i = 0; i < selections.size(); ++i) {
        context.checkStop();
        const TopicVisualSelection& selection = selections[i];
        const std::string prefix = element("visualSelections", i);
        // Comes before the early exits below, so a bad date is reported even when the topic is
        // missing.
        if (!dateIsSupported(selection.approval.decidedAt))
            add(issues, Code::invalidVisualSelection, field(field(prefix, "approval"), "decidedAt"), unsupportedDateMessage);
        // With the topic missing, nothing further is said about this entry, not even about its
        // candidate.
        if (!context.topicIDs.contains(selection.topicID)) {
            add(issues, Code::missingReference, field(prefix, "topicID"), "Topic is missing.");
            continue;
        }
        // A decision for no visual ends here either way, so the lookup below handles only kinds
        // that need a candidate.
        if (selection.kind == VisualSelectionKind::noVisual) {
            if (selection.candidateID)
                add(issues, Code::invalidVisualSelection, prefix, "A no-visual decision cannot reference a candidate.");
            continue;
        }
        // An absent identifier is mapped to the end iterator, so it and an unknown identifier lead
        // to the same issue.
        const auto found = selection.candidateID ? candidateIndex.find(*selection.candidateID) : candidateIndex.end();
        if (found == candidateIndex.end()) {
            add(issues, Code::missingReference, field(prefix, "candidateID"), "Selected candidate is missing.");
            continue;
        }
        const VisualCandidate& candidate = *found->second;
        // The no-visual kind has already left the loop, so whatever is not a screenshot is taken
        // to want a clip.
        const VisualCandidateKind wanted =
            selection.kind == VisualSelectionKind::screenshot ? VisualCandidateKind::screenshot : VisualCandidateKind::clip;
        if (candidate.kind() != wanted || candidate.safety() != VisualSafetyClassification::safeForReview)
            add(issues, Code::invalidVisualSelection, prefix, "Selection kind or candidate safety is invalid.");
    }
}

}  // namespace

std::vector<MeetingValidationIssue> MeetingBundleValidator::issues(const MeetingBundle& bundle, const std::stop_token& stop) {
    Context context(stop);
    // Duration and transcript presence must be set before the steps below run. Left at its default
    // of zero, the duration would make every nonempty range seem to end outside the recording.
    context.duration = bundle.recording.duration;
    context.requiresTranscript = bundle.transcript.has_value();
    Issues& issues = context.issues;

    checkSchema(bundle.schemaVersion, "schemaVersion", issues);
    if (detail::isBlank(bundle.title)) add(issues, Code::emptyText, "title", "Meeting title is empty.");
    validateRecording(bundle.recording, context);
    if (!dateIsSupported(bundle.createdAt)) add(issues, Code::invalidProvenance, "createdAt", unsupportedDateMessage);
    if (!dateIsSupported(bundle.modifiedAt)) add(issues, Code::invalidProvenance, "modifiedAt", unsupportedDateMessage);
    validateProvenance(bundle.provenance, "provenance", issues);
    // Must run before topics and the draft, whose evidence is looked up among the segments indexed
    // here.
    if (bundle.transcript) validateTranscript(*bundle.transcript, context);
    validateTopics(bundle.topics, context);
    validateCandidates(bundle.visualCandidates, context);
    validateSelections(bundle.visualSelections, bundle.visualCandidates, context);
    if (bundle.analysisDraft) {
        const MeetingAnalysisDraft& draft = *bundle.analysisDraft;
        // Left empty because the draft covers the whole meeting: its evidence has to fit its
        // segment but no topic.
        const std::optional<MediaTimeRange> noOwner;
        checkSchema(draft.schemaVersion, "analysisDraft.schemaVersion", issues);
        validateProvenance(draft.provenance, "analysisDraft.provenance", issues);
        validateItems(draft.decisions, "analysisDraft.decisions", noOwner, insightTexts, context);
        validateItems(draft.actionItems, "analysisDraft.actionItems", noOwner, actionTexts, context);
        validateItems(draft.openQuestions, "analysisDraft.openQuestions", noOwner, insightTexts, context);
    }
    // The list is a member of a local object, so without the explicit move it would be copied on
    // return.
    return std::move(context.issues);
}

// Throws one failure carrying the complete list, so a caller learns of all the issues at once; an
// empty list returns normally.
void MeetingBundleValidator::validate(const MeetingBundle& bundle, const std::stop_token& stop) {
    auto found = issues(bundle, stop);
    if (!found.empty()) throw MeetingValidationFailure(std::move(found));
}

// The pointer is dereferenced at once, so it must not be null. The wrapper is built only if
// validate returns, and it receives the same pointer, not a copy of the bundle.
ValidatedMeetingBundle MeetingBundleValidator::validated(std::shared_ptr<const MeetingBundle> bundle, const std::stop_token& stop) {
    validate(*bundle, stop);
    return ValidatedMeetingBundle(std::move(bundle));
}

}  // namespace zentavo::meeting
