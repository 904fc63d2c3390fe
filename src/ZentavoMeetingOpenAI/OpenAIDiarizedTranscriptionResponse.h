#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/EnumTable.h"
#include "ZentavoMeeting/Processing/TranscriptionProvider.h"

namespace zentavo::meeting::openai {

// What is wrong with a diarized transcription answer, and where.
struct OpenAIDiarizedTranscriptionResponseIssue {
    enum class Reason { controlCharacter, empty, invalid, malformed, missing, notAfterStart, notFinite, outOfBounds, tooLarge, unexpected, wrongType };
    enum class MetadataField { task, duration, text };
    enum class SegmentField { structure, speaker, text, start, end, timeRange };
    enum class Kind { body, metadata, segments, segment };

    Kind kind = Kind::body;
    Reason reason = Reason::malformed;
    MetadataField metadataField = MetadataField::task;  // metadata only
    std::int64_t index = 0;                             // segment only: position from 1; 0 is the "segments" value itself
    SegmentField segmentField = SegmentField::structure;  // segment only

    static OpenAIDiarizedTranscriptionResponseIssue body(Reason r) { return {Kind::body, r}; }
    static OpenAIDiarizedTranscriptionResponseIssue metadata(MetadataField f, Reason r) { return {Kind::metadata, r, f}; }
    static OpenAIDiarizedTranscriptionResponseIssue segments(Reason r) { return {Kind::segments, r}; }
    static OpenAIDiarizedTranscriptionResponseIssue segment(std::int64_t i, SegmentField f, Reason r) {
        return {Kind::segment, r, MetadataField::task, i, f};
    }

    // "openai.transcription.response.segment.3.text.missing".
    [[nodiscard]] std::string diagnosticCode() const;
    // The text of the progress event after a bad first answer.
    [[nodiscard]] std::string progressText() const;
    // The message of the failure after a bad recovery answer.
    [[nodiscard]] std::string failureMessage() const;

    friend bool operator==(const OpenAIDiarizedTranscriptionResponseIssue& a, const OpenAIDiarizedTranscriptionResponseIssue& b) {
        if (a.kind != b.kind || a.reason != b.reason) return false;
        if (a.kind == Kind::metadata) return a.metadataField == b.metadataField;
        if (a.kind == Kind::segment) return a.index == b.index && a.segmentField == b.segmentField;
        return true;
    }
};

constexpr auto enumTable(OpenAIDiarizedTranscriptionResponseIssue::Reason) {
    using R = OpenAIDiarizedTranscriptionResponseIssue::Reason;
    return makeEnumTable<R>("Reason", {
        {R::controlCharacter, "control-character"}, {R::empty, "empty"}, {R::invalid, "invalid"}, {R::malformed, "malformed"},
        {R::missing, "missing"}, {R::notAfterStart, "not-after-start"}, {R::notFinite, "not-finite"},
        {R::outOfBounds, "out-of-bounds"}, {R::tooLarge, "too-large"}, {R::unexpected, "unexpected"}, {R::wrongType, "wrong-type"},
    });
}
constexpr auto enumTable(OpenAIDiarizedTranscriptionResponseIssue::MetadataField) {
    using F = OpenAIDiarizedTranscriptionResponseIssue::MetadataField;
    return makeEnumTable<F>("MetadataField", {{F::task, "task"}, {F::duration, "duration"}, {F::text, "text"}});
}
constexpr auto enumTable(OpenAIDiarizedTranscriptionResponseIssue::SegmentField) {
    using F = OpenAIDiarizedTranscriptionResponseIssue::SegmentField;
    return makeEnumTable<F>("SegmentField", {
        {F::structure, "structure"}, {F::speaker, "speaker"}, {F::text, "text"}, {F::start, "start"}, {F::end, "end"},
        {F::timeRange, "time-range"},
    });
}

// The answer as read, before any rule beyond JSON types is applied.
struct DiarizedTranscriptionPayload {
    struct Segment {
        std::optional<double> start;
        std::optional<double> end;
        std::string text;
        std::optional<std::string> speaker;
    };
    std::string task;
    double duration = 0;
    std::string text;
    std::vector<Segment> segments;
};

// Everything the mapping needs besides the payload.
struct DiarizedTranscriptionMappingInput {
    const TranscriptionRequest& request;
    std::optional<std::string> languageHint;
    ProcessingOperationID operationID;
    ProviderDescriptor descriptor;
    Date createdAt;
};

namespace detail {

// The payload, or the issue that names what kept the body from being read.
[[nodiscard]] std::variant<DiarizedTranscriptionPayload, OpenAIDiarizedTranscriptionResponseIssue> decodeDiarizedPayload(
    std::span<const std::uint8_t> body);

// The normalized transcript response, or the first issue found.
[[nodiscard]] std::variant<TranscriptionResponse, OpenAIDiarizedTranscriptionResponseIssue> mapDiarizedPayload(
    const DiarizedTranscriptionPayload& payload, const DiarizedTranscriptionMappingInput& input);

// The operation identifier made safe for record identifiers: scalars outside ASCII letters,
// digits, ".", "_" and "-" become "-", at most 128 characters, "operation" when empty.
[[nodiscard]] std::string safeOperationComponent(std::string_view operationID);

}  // namespace detail

}  // namespace zentavo::meeting::openai
