/*
 * Turns the JSON body of a transcription answer into a time-ordered meeting transcript, or into an
 * `Issue` that says what is wrong and where. The work has two stages: `decodeDiarizedPayload`
 * checks only JSON structure and types, then `mapDiarizedPayload` applies the value rules, drops
 * wordless segments, sorts the rest and numbers speakers and segments. Both report bad answers as
 * a variant result, not an exception. The `Issue` can then render itself as a diagnostic code, a
 * progress text or a failure message. No state is kept between calls.
 */
#include "ZentavoMeetingOpenAI/OpenAIDiarizedTranscriptionResponse.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Json.h"
#include "Foundation/Text/TextOperations.h"
#include "Foundation/Text/Unicode.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeetingOpenAI/HTTPFailureTranslator.h"

namespace zentavo::meeting::openai {

using Issue = OpenAIDiarizedTranscriptionResponseIssue;
using Reason = Issue::Reason;
using SegmentField = Issue::SegmentField;
using MetadataField = Issue::MetadataField;

// Built only from fixed names and a position, so no text from the answer gets into the code. A
// segment issue with index 3, field speaker and reason empty gives
// "openai.transcription.response.segment.3.speaker.empty".
std::string Issue::diagnosticCode() const {
    const std::string prefix = "openai.transcription.response.";
    const std::string reasonText(storedValue(reason));
    switch (kind) {
        case Kind::body: return prefix + "body." + reasonText;
        case Kind::metadata: return prefix + "metadata." + std::string(storedValue(metadataField)) + "." + reasonText;
        case Kind::segments: return prefix + "segments." + reasonText;
        // Leaves the switch for the return below it, which gives the function a result on every
        // path.
        case Kind::segment: break;
    }
    return prefix + "segment." + std::to_string(index) + "." + std::string(storedValue(segmentField)) + "." + reasonText;
}

// Coarser than the diagnostic code: the reason is left out, and `metadata` and `segments` issues
// share one text. The default case covers start, end and time range.
std::string Issue::progressText() const {
    if (kind == Kind::body) return "The provider response was malformed.";
    if (kind != Kind::segment) return "The provider response had invalid transcript metadata.";
    switch (segmentField) {
        case SegmentField::structure: return "The provider response had malformed segment data.";
        case SegmentField::speaker: return "The provider response had an invalid speaker label.";
        case SegmentField::text: return "The provider response had an invalid transcript segment.";
        default: return "The provider response had an invalid segment timestamp.";
    }
}

// Groups issues exactly as `progressText` does. A segment field added later falls into the
// timestamp wording in both until it gets its own case.
std::string Issue::failureMessage() const {
    if (kind == Kind::body) return "The transcription provider returned malformed response data.";
    if (kind != Kind::segment) return "The transcription provider returned invalid transcript metadata.";
    switch (segmentField) {
        case SegmentField::structure: return "The transcription provider returned malformed segment data.";
        case SegmentField::speaker: return "The transcription provider returned an invalid speaker label.";
        case SegmentField::text: return "The transcription provider returned an invalid transcript segment.";
        default: return "The transcription provider returned an invalid segment timestamp.";
    }
}

namespace {

struct SegmentReader {
    // Text is required, so a segment without it fails the decoding. Start, end and speaker may be
    // absent here because the mapping skips wordless segments before it looks at them; requiring
    // them now would reject answers that the mapping accepts.
    static DiarizedTranscriptionPayload::Segment decode(const json::Decoder& d) {
        DiarizedTranscriptionPayload::Segment segment;
        segment.start = d.decodeIfPresent<double>("start");
        segment.end = d.decodeIfPresent<double>("end");
        segment.text = d.decode<std::string>("text");
        segment.speaker = d.decodeIfPresent<std::string>("speaker");
        return segment;
    }
};

// Gives `json::decode` a type with a static `decode`, while the payload struct itself stays free
// of JSON code.
struct PayloadReader {
    DiarizedTranscriptionPayload payload;
    static PayloadReader decode(const json::Decoder& d) {
        PayloadReader reader;
        // Fields are read in this order and the first failure throws, so an answer with a bad task
        // and a bad segment is reported for its task.
        reader.payload.task = d.decode<std::string>("task");
        reader.payload.duration = d.decode<double>("duration");
        reader.payload.text = d.decode<std::string>("text");
        const json::Decoder segments = d.nested("segments");
        const std::size_t count = segments.count();
        for (std::size_t i = 0; i < count; ++i) reader.payload.segments.push_back(SegmentReader::decode(segments.element(i)));
        return reader;
    }
};

// Names the place of a decoding error the way the answer's structure reads.
Issue issueAt(const json::CodingPath& path, Reason reason) {
    // Looked for first because "text" is a key at both levels: without this test, a fault in a
    // segment's text would be reported as one in the top-level text.
    const auto segmentsKey = std::find_if(path.begin(), path.end(), [](const json::CodingKey& key) { return key.stringValue == "segments"; });
    if (segmentsKey == path.end()) {
        // An empty path means the root value itself is at fault; returning here also keeps
        // `back()` from being called on an empty path.
        if (path.empty()) return Issue::body(reason);
        const std::string& last = path.back().stringValue;
        if (last == "task") return Issue::metadata(MetadataField::task, reason);
        if (last == "duration") return Issue::metadata(MetadataField::duration, reason);
        if (last == "text") return Issue::metadata(MetadataField::text, reason);
        return Issue::body(reason);
    }
    // Takes the first array index after "segments" and makes it count from 1, so element 2 is
    // reported as segment 3. With no index on the path it stays 0.
    std::int64_t index = 0;
    for (auto key = segmentsKey + 1; key != path.end(); ++key) {
        if (key->intValue) {
            index = std::int64_t{*key->intValue} + 1;
            break;
        }
    }
    SegmentField field = SegmentField::structure;
    // Walks back from the end to the last named key. The path segments, 2, "speaker" gives the
    // field speaker; segments, 2 has no name after the index and stays `structure`, as does a name
    // that is not in the table. The decrement comes first because `end()` cannot be read.
    for (auto key = path.end(); key != segmentsKey + 1;) {
        --key;
        if (!key->intValue) {
            field = fromStoredValue<SegmentField>(std::string_view(key->stringValue)).value_or(SegmentField::structure);
            break;
        }
    }
    return Issue::segment(index, field, reason);
}

using TimesOrIssue = std::variant<std::pair<MediaTimestamp, MediaTimestamp>, Issue>;

// Works in seconds and forgives small overshoots. In a 60-second recording, -0.05 to 61.5 becomes
// 0 to 60, while a start of -0.2, a start of 60 or an end of 62.5 is refused.
TimesOrIssue normalizedTimeRange(double start, double end, double maximumEnd, std::int64_t position) {
    // Finiteness is tested first because comparisons with NaN are false: a NaN start would
    // otherwise be reported as out of bounds, and a NaN end as not after the start.
    if (!std::isfinite(start)) return Issue::segment(position, SegmentField::start, Reason::notFinite);
    if (!std::isfinite(end)) return Issue::segment(position, SegmentField::end, Reason::notFinite);
    const double clampedStart = start < 0 ? 0 : start;
    if (start < -0.1 || !(maximumEnd > clampedStart)) return Issue::segment(position, SegmentField::start, Reason::outOfBounds);
    // Compared with the clamped start, so a range wholly before zero, such as -0.05 to -0.01,
    // fails here.
    if (!(end > clampedStart)) return Issue::segment(position, SegmentField::end, Reason::notAfterStart);
    if (end > maximumEnd + 2.0) return Issue::segment(position, SegmentField::end, Reason::outOfBounds);
    try {
        const MediaTimestamp from = MediaTimestamp::fromSeconds(clampedStart);
        // Both the end and the recording's length are past the start by now, so cutting the end
        // cannot reverse the range; only rounding can make the two times equal.
        const MediaTimestamp to = MediaTimestamp::fromSeconds(std::min(end, maximumEnd));
        if (from < to) return std::pair{from, to};
        // Times that round together are widened to one millisecond, when the recording has room.
        const MediaTimestamp limit = MediaTimestamp::fromSeconds(maximumEnd);
        const MediaTimestamp widened = from.advanced(1);
        if (widened <= limit) return std::pair{from, widened};
        return Issue::segment(position, SegmentField::timeRange, Reason::empty);
    } catch (const MeetingContractError&) {
        // A time that `MediaTimestamp` refuses becomes an issue for this segment instead of an
        // exception that leaves the mapping.
        return Issue::segment(position, SegmentField::timeRange, Reason::invalid);
    }
}

// A segment that passed the checks, with trimmed strings and times inside the recording.
// `sourceIndex` is its place in the payload and settles ties in the sort.
struct NormalizedDiarizedSegment {
    std::size_t sourceIndex;
    std::string speakerLabel;
    std::string text;
    MediaTimestamp start;
    MediaTimestamp end;
};

// "A" becomes "Speaker A", while "1" and "AB" stay as they are.
std::string speakerDisplayName(const std::string& label) {
    if (characterCount(label) == 1 && allScalarsAreMembers(CharacterClass::uppercaseLetters, label)) return "Speaker " + label;
    return label;
}

}  // namespace

// The fallback keeps identifiers from having an empty middle part. Different operation identifiers
// can give the same component: "a/b" and "a:b" both become "a-b".
std::string detail::safeOperationComponent(std::string_view operationID) {
    std::string component = safeIdentifierReplacing(operationID, 128);
    return component.empty() ? "operation" : component;
}

std::variant<DiarizedTranscriptionPayload, Issue> detail::decodeDiarizedPayload(std::span<const std::uint8_t> body) {
    try {
        return json::decode<PayloadReader>(body).payload;
    } catch (const json::DecodingError& error) {
        using K = json::DecodingError::Kind;
        switch (error.kind()) {
            case K::typeMismatch: return issueAt(error.codingPath(), Reason::wrongType);
            case K::valueNotFound: return issueAt(error.codingPath(), Reason::missing);
            // Uses `fullPath` because `issueAt` names the field from the keys on the path, so the
            // absent key has to be among them.
            case K::keyNotFound: return issueAt(error.fullPath(), Reason::missing);
            case K::dataCorrupted: return issueAt(error.codingPath(), Reason::malformed);
        }
        return Issue::body(Reason::malformed);
    } catch (...) {
        // Any other exception thrown while parsing is reported as a malformed body too.
        return Issue::body(Reason::malformed);
    }
}

// Returns at the first broken rule: limits on the whole answer come first, then segments in the
// order received. No partial transcript is returned.
std::variant<TranscriptionResponse, Issue> detail::mapDiarizedPayload(const DiarizedTranscriptionPayload& payload,
                                                                      const DiarizedTranscriptionMappingInput& input) {
    if (payload.task != "transcribe") return Issue::metadata(MetadataField::task, Reason::unexpected);
    // The reported duration is only checked for plausibility; segment times are bounded by the
    // request's recording duration instead.
    if (!std::isfinite(payload.duration)) return Issue::metadata(MetadataField::duration, Reason::notFinite);
    if (payload.duration < 0) return Issue::metadata(MetadataField::duration, Reason::outOfBounds);
    // Size limits on text count bytes, not characters, and the limit itself is allowed.
    if (payload.text.size() > 5'000'000) return Issue::metadata(MetadataField::text, Reason::tooLarge);
    if (payload.segments.size() > 100'000) return Issue::segments(Reason::tooLarge);

    const TranscriptionRequest& request = input.request;
    // One value is copied into the transcript and into each segment. Its date comes from the
    // input, not from a clock, so equal inputs give equal provenance.
    const ArtifactProvenance provenance{
        ProvenanceSource::provider,
        input.descriptor,
        input.operationID,
        input.createdAt,
        {"recording:" + request.recordingID.rawValue(), "sha256:" + request.audioAsset.digest().hexadecimalValue()},
        "openai-diarized-transcription-v1",
    };
    const std::string component = safeOperationComponent(input.operationID.rawValue());
    const double maximumEnd = static_cast<double>(request.recordingDuration.milliseconds()) / 1000.0;

    std::vector<NormalizedDiarizedSegment> kept;
    for (std::size_t i = 0; i < payload.segments.size(); ++i) {
        const auto& segment = payload.segments[i];
        // Counts skipped segments as well, so a reported position matches the place in the answer.
        const auto position = static_cast<std::int64_t>(i) + 1;
        if (segment.text.size() > 200'000) return Issue::segment(position, SegmentField::text, Reason::tooLarge);
        std::string text = trimming(segment.text);
        // Must stay ahead of the speaker and time checks, or a wordless segment that lacks those
        // values would fail the whole answer.
        if (text.empty()) continue;  // silence or noise the service left without words
        if (!segment.speaker) return Issue::segment(position, SegmentField::speaker, Reason::missing);
        std::string label = trimming(*segment.speaker);
        if (label.empty()) return Issue::segment(position, SegmentField::speaker, Reason::empty);
        if (label.size() > 128) return Issue::segment(position, SegmentField::speaker, Reason::tooLarge);
        // Trimming works only at the ends, so a control character between two letters still has to
        // be caught here.
        if (anyScalarIsMember(CharacterClass::controls, label)) return Issue::segment(position, SegmentField::speaker, Reason::controlCharacter);
        if (!segment.start) return Issue::segment(position, SegmentField::start, Reason::missing);
        if (!segment.end) return Issue::segment(position, SegmentField::end, Reason::missing);
        auto times = normalizedTimeRange(*segment.start, *segment.end, maximumEnd, position);
        if (auto* issue = std::get_if<Issue>(&times)) return *issue;
        const auto [start, end] = std::get<0>(times);
        kept.push_back({i, std::move(label), std::move(text), start, end});
    }
    // Covers both an answer without segments and one whose segments were all wordless; past this
    // point there is at least one segment and one speaker.
    if (kept.empty()) return Issue::segments(Reason::empty);
    // Sorting comes before numbering, so speaker and segment numbers follow time and not the order
    // in which the service listed them.
    std::stable_sort(kept.begin(), kept.end(), [](const NormalizedDiarizedSegment& a, const NormalizedDiarizedSegment& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        return a.sourceIndex < b.sourceIndex;
    });

    MeetingTranscript transcript{MeetingSchemaVersion::current(), {}, {}, {}, provenance};
    // The language tag repeats the caller's hint and is not taken from the answer; without a hint
    // the list stays empty.
    if (input.languageHint) transcript.languageTags.push_back(*input.languageHint);
    TextMap<SpeakerID> speakerByLabel;  // keyed by the canonical form
    for (std::size_t j = 0; j < kept.size(); ++j) {
        const auto& segment = kept[j];
        // Lets one label written in two Unicode forms, such as an accented letter as one scalar or
        // as letter plus accent, count as one speaker.
        const std::string key = normalizedNfc(segment.speakerLabel);
        auto found = speakerByLabel.find(key);
        if (found == speakerByLabel.end()) {
            // The number is read before the speaker is added, so it starts at 1. Labels B, A, B in
            // time order make B speaker 1 and A speaker 2, and the third segment reuses speaker 1.
            const SpeakerID id("openai-speaker-" + component + "-" + std::to_string(transcript.speakers.size() + 1));
            transcript.speakers.push_back(MeetingSpeaker{id, speakerDisplayName(segment.speakerLabel), segment.speakerLabel, false});
            found = speakerByLabel.emplace(key, id).first;
        }
        // Numbered after sorting and without gaps for skipped segments, so this number can differ
        // from the position an `Issue` would give for the same segment.
        transcript.segments.push_back(TranscriptSegment{
            TranscriptSegmentID("openai-segment-" + component + "-" + std::to_string(j + 1)),
            found->second,
            MediaTimeRange(segment.start, segment.end),
            segment.text,
            {},
            std::nullopt,
            provenance,
        });
    }
    return TranscriptionResponse{MeetingSchemaVersion::current(), std::move(transcript), input.descriptor};
}

}  // namespace zentavo::meeting::openai
