/*
 * Builds linked sample records, from single assets and time ranges up to a whole meeting bundle.
 * The larger builders call the smaller ones, and what ties the records together is plain string
 * IDs: evidence names "seg-1" or "seg-2", those segments name speakers "s1" and "s2", and the
 * bundle's selection names "topic-1" and "cand-1". Nothing here checks these links, so renaming an
 * ID or moving a time range in one builder means changing the builders that refer to it. Times are
 * in milliseconds from the start of the recording, while dates come from the shared createdAt.
 */
#pragma once

// Small, valid meeting records for the meeting tests; each test breaks one thing.

#include <string>

#include "ZentavoMeeting/Contracts/MeetingBundle.h"

namespace zentavo::meeting::fixtures {

// A SHA-256 digest written in hex has 64 digits, and 'a' is a valid one. The parentheses matter:
// with braces the string would hold just two characters, the one with code 64 and 'a'. Assets
// built here share this digest, so they differ by path and media type alone.
inline const std::string digestText(64, 'a');

inline MeetingAssetReference asset(const std::string& path, const std::string& mediaType = "image/png") {
    return MeetingAssetReference(path, ContentDigest(ContentDigestAlgorithm::sha256, digestText), 1024, mediaType);
}

inline MediaTimeRange range(std::int64_t start, std::int64_t end) { return MediaTimeRange(MediaTimestamp(start), MediaTimestamp(end)); }

// A fraction of a second far from 2001, so a lossy date form would show.
inline constexpr Date createdAt{1765546000.123456};

// The provider descriptor is filled in for the provider source alone; with the default source the
// field stays as the record initialises it. Two calls with the same source give equal values,
// which lets tests compare provenance directly.
inline ArtifactProvenance provenance(ProvenanceSource source = ProvenanceSource::zentavo) {
    ArtifactProvenance p;
    p.source = source;
    p.createdAt = createdAt;
    if (source == ProvenanceSource::provider) p.provider = ProviderDescriptor{"openai", "gpt-test", std::nullopt};
    return p;
}

// The default of 600'000 ms is ten minutes, well past the 20'000 ms where the sample transcript
// and topic end. A test that passes a shorter duration than that puts those records outside the
// recording.
inline ImmutableRecordingReference recording(std::int64_t durationMilliseconds = 600'000) {
    return ImmutableRecordingReference{MeetingSchemaVersion::current(),
                                       RecordingID("rec-1"),
                                       asset("media/recording.mp4", "video/mp4"),
                                       MediaTimestamp(durationMilliseconds),
                                       MediaDimensions(1920, 1080),
                                       30.0,
                                       {RecordingAudioTrack{0, RecordingAudioRole::mixed, 2, 48'000}},
                                       createdAt,
                                       RecordingImmutabilityPolicy::verifyDigestAndReadOnly};
}

// The single word covers the first 100 ms of the segment, so a segment shorter than 100 ms would
// hold a word that runs past its end.
inline TranscriptSegment segment(const std::string& id, std::int64_t start, std::int64_t end, const std::string& speaker = "s1") {
    return TranscriptSegment{TranscriptSegmentID(id), SpeakerID(speaker),
                             range(start, end), "Words spoken here.",
                             {TranscriptWord{"Words", range(start, start + 100), UnitConfidence(0.9)}},
                             UnitConfidence(0.8), provenance(ProvenanceSource::provider)};
}

// The two segments meet at 10'000 ms without a gap or overlap and together cover 0 to 20'000. One
// speaker has the optional string and the other lacks it, so both forms pass through code that
// handles a transcript.
inline MeetingTranscript transcript() {
    return MeetingTranscript{MeetingSchemaVersion::current(),
                             {"en"},
                             {MeetingSpeaker{SpeakerID("s1"), "Ada", std::string("speaker_0"), false},
                              MeetingSpeaker{SpeakerID("s2"), "Grace", std::nullopt, true}},
                             {segment("seg-1", 0, 10'000, "s1"), segment("seg-2", 10'000, 20'000, "s2")},
                             provenance(ProvenanceSource::provider)};
}

// The segment ID and the range are taken as given. The caller has to pick a range that lies inside
// the named segment.
inline TranscriptEvidence evidence(const std::string& id, const std::string& segmentID, std::int64_t start, std::int64_t end) {
    return TranscriptEvidence{EvidenceID(id), TranscriptSegmentID(segmentID), range(start, end), "an excerpt"};
}

// The evidence ID is derived from the insight's own: "dec-1" cites "dec-1-e". Distinct insight IDs
// therefore give distinct evidence IDs, and the cited 1'000 to 2'000 lies inside seg-1.
inline MeetingInsight insight(const std::string& id, const std::string& text = "We ship on Friday.") {
    return MeetingInsight{InsightID(id), text, {evidence(id + "-e", "seg-1", 1'000, 2'000)}, provenance(ProvenanceSource::provider)};
}

// Cites 12'000 to 13'000, which falls in seg-2 (10'000 to 20'000), unlike the insights, which cite
// seg-1.
inline MeetingActionItem actionItem(const std::string& id) {
    return MeetingActionItem{ActionItemID(id),
                             "Write the release notes.",
                             std::string("Ada"),
                             std::nullopt,
                             {evidence(id + "-e", "seg-2", 12'000, 13'000)},
                             provenance(ProvenanceSource::provider)};
}

// The argument changes the topic's own ID and nothing below it. Two topics built here share
// "ev-1", "dec-1", "act-1" and "q-1", so a test that needs unique IDs across topics must replace
// them.
inline MeetingTopic topic(const std::string& id = "topic-1") {
    return MeetingTopic{MeetingSchemaVersion::current(),
                        TopicID(id),
                        "Release plan",
                        "When and how we ship.",
                        range(0, 20'000),
                        {evidence("ev-1", "seg-1", 3'000, 4'000)},
                        {insight("dec-1")},
                        {actionItem("act-1")},
                        {insight("q-1", "Who signs off?")},
                        provenance(ProvenanceSource::provider)};
}

// A screenshot carries a frame time and has neither thumbnail nor clip range. Two calls that rely
// on the default hash give candidates with identical hashes.
inline VisualCandidate screenshot(const std::string& id, std::int64_t at, const std::string& hash = "00ffaa0011223344") {
    return VisualCandidate(MeetingSchemaVersion::current(), VisualCandidateID(id), VisualCandidateKind::screenshot,
                           asset("visuals/" + id + ".png"), std::nullopt, MediaTimestamp(at), std::nullopt, hash,
                           VisualSafetyClassification::safeForReview, VisualCaptureContext{}, {}, provenance());
}

// The reverse shape of a screenshot: a range and a thumbnail, but no frame time.
inline VisualCandidate clip(const std::string& id, std::int64_t start, std::int64_t end, const std::string& hash = "0123456789abcdef") {
    return VisualCandidate(MeetingSchemaVersion::current(), VisualCandidateID(id), VisualCandidateKind::clip,
                           asset("visuals/" + id + ".mp4", "video/mp4"), asset("visuals/" + id + "-thumb.png"), std::nullopt,
                           range(start, end), hash, VisualSafetyClassification::safeForReview, VisualCaptureContext{}, {},
                           provenance());
}

// An empty candidateID leaves the selection without a candidate. The kind is not checked against
// it, so the caller must keep the two consistent.
inline TopicVisualSelection selection(const std::string& topicID, VisualSelectionKind kind, std::optional<std::string> candidateID) {
    std::optional<VisualCandidateID> candidate;
    if (candidateID) candidate = VisualCandidateID(*candidateID);
    return TopicVisualSelection{TopicID(topicID), kind, candidate, std::string("The plan"),
                                UserVisualApproval{VisualDecisionActor::user, createdAt, std::nullopt}};
}

// The "d-" prefix keeps these IDs, and the evidence IDs derived from them, apart from those in
// topic(): "d-dec-1" here, "dec-1" there.
inline MeetingAnalysisDraft draft() {
    return MeetingAnalysisDraft{MeetingSchemaVersion::current(), "We agreed to ship.", {insight("d-dec-1")},
                                {actionItem("d-act-1")},         {insight("d-q-1", "Which region first?")},
                                provenance(ProvenanceSource::provider)};
}

// The selection joins topic-1 to the screenshot cand-1, and its kind matches; cand-2 stays
// unselected. Both visuals, at 5'000 and at 12'000 to 15'000, lie within the topic's 0 to 20'000.
// The second date is 60.5 seconds after the first, so the two cannot be swapped unnoticed.
inline MeetingBundle bundle() {
    VisualCandidate shot = screenshot("cand-1", 5'000);
    VisualCandidate film = clip("cand-2", 12'000, 15'000);
    return MeetingBundle{MeetingSchemaVersion::current(),
                         MeetingBundleID("bundle-1"),
                         "Weekly sync",
                         recording(),
                         transcript(),
                         {topic()},
                         {shot, film},
                         {selection("topic-1", VisualSelectionKind::screenshot, "cand-1")},
                         draft(),
                         createdAt,
                         createdAt.addingTimeInterval(60.5),
                         provenance()};
}

}  // namespace zentavo::meeting::fixtures
