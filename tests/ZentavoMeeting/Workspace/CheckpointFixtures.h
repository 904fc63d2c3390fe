/*
 * Builds one matching pair of checkpoint identity and transcription response, from which tests
 * derive their variants. The pair fits together through shared values: the provider is the same in
 * both, the schema versions agree, and the segments fill the part's length. Changing one of these
 * builders alone can therefore turn the valid pair into a refused one.
 */
#pragma once

// A valid checkpoint identity and answer for the checkpoint tests; each test breaks one thing.

#include <cstdint>
#include <string>

#include "ZentavoMeeting/Workspace/AtomicMeetingTranscriptionCheckpointStore.h"

namespace zentavo::meeting::checkpoint_fixtures {

// SHA-256 in hexadecimal has 64 digits, so repeating one digit gives a value of the right length
// that is easy to spot in JSON.
inline ContentDigest digest(char digit) { return ContentDigest(ContentDigestAlgorithm::sha256, std::string(64, digit)); }

inline MediaTimeRange span(std::int64_t start, std::int64_t end) { return MediaTimeRange(MediaTimestamp(start), MediaTimestamp(end)); }

inline ProviderDescriptor provider() { return ProviderDescriptor{"openai", "whisper-1", std::nullopt}; }

// The part runs from 60000 to 120000 ms, a length of 60000, which is exactly where the response's
// last segment ends.
inline MeetingTranscriptionCheckpointIdentity identity() {
    return MeetingTranscriptionCheckpointIdentity{
        digest('a'), 60'000, 120'000, 4'096, digest('b'), provider(),
        TranscriptionConfiguration{{"en", "de"}, true, {"Ada"}, {"Zentavo"}}, MeetingSchemaVersion{1, 0}};
}

// Whole milliseconds, so the date survives the file's millisecond form exactly.
inline ArtifactProvenance provenance() {
    ArtifactProvenance p;
    p.source = ProvenanceSource::provider;
    p.provider = provider();
    // The fraction .125 is 1/8, which binary floating point holds exactly.
    p.createdAt = Date{1765546000.125};
    p.inputArtifactIDs = {"audio/part-1.m4a"};
    p.recipeVersion = "1";
    return p;
}

// The single word spans the whole segment, so moving a segment through these arguments keeps its
// word inside it. Speaker s1 must be among the response's speakers.
inline TranscriptSegment segment(const std::string& id, std::int64_t start, std::int64_t end) {
    return TranscriptSegment{TranscriptSegmentID(id), SpeakerID("s1"), span(start, end), "Hello there.",
                             {TranscriptWord{"Hello", span(start, end), UnitConfidence(0.5)}},
                             UnitConfidence(0.75), provenance()};
}

// Segment times count from the start of the part, not of the recording: the first is at 0 although
// the part begins at 60000.
inline TranscriptionResponse response() {
    MeetingTranscript transcript{MeetingSchemaVersion{1, 0},
                                 {"en"},
                                 {MeetingSpeaker{SpeakerID("s1"), "Ada", std::string("speaker_0"), false}},
                                 {segment("seg-1", 0, 30'000), segment("seg-2", 30'000, 60'000)},
                                 provenance()};
    return TranscriptionResponse{MeetingSchemaVersion{1, 0}, std::move(transcript), provider()};
}

}  // namespace zentavo::meeting::checkpoint_fixtures
