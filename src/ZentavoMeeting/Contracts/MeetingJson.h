#pragma once

// JSON documents of the meeting engine (bundles, transcripts, jobs, provider records).
//
// The records leave the date form to the encoder and decoder their caller supplies. Where a
// caller has no form of its own to honour, meeting documents are written and read with dates as
// a JSON number of seconds since 1970-01-01 UTC (DateStrategy::secondsSince1970): it is the
// exact value a Date holds, so a document read back compares equal to the one written, which
// records compared "dates exactly" rely on. ISO 8601 text would drop fractions of a second, and
// the 2001-based number form can lose the last bit far from that year. Writer and reader of one
// document must use the same strategy; a caller with its own format (the transcription
// checkpoints, for example) passes its own options instead.

#include <stop_token>
#include <string>
#include <string_view>

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

inline constexpr json::DateStrategy meetingDateStrategy = json::DateStrategy::secondsSince1970;

[[nodiscard]] inline json::EncodingOptions meetingEncodingOptions() {
    json::EncodingOptions options;
    options.dateStrategy = meetingDateStrategy;
    return options;
}

// Room for ten times a long meeting (100,000 segments with their words, about 6 million values);
// a document beyond them (a million segments, a transcript line of 50 MB, millions of `{}` in a
// member nobody reads) is refused before it is parsed, which would cost many times its size.
// The tree bound is what keeps the worst document within them to a few hundred MB: counted
// values alone let ten million `{}` (30 MB of text) cost 1.5 GB.
inline constexpr json::DocumentBounds meetingDocumentBounds{.maximumValues = 10'000'000,
                                                           .maximumObjectMembers = 4096,
                                                           .maximumStringBytes = 1024 * 1024,
                                                           .maximumNumberBytes = 128,
                                                           .maximumTreeBytes = 288 * 1024 * 1024};

[[nodiscard]] inline json::DecodingOptions meetingDecodingOptions() {
    json::DecodingOptions options;
    options.dateStrategy = meetingDateStrategy;
    options.bounds = meetingDocumentBounds;
    return options;
}

// Throws json::EncodingError (a non-finite frame rate, for example).
template <class T>
[[nodiscard]] std::string encodeMeetingJson(const T& value, const json::EncodingOptions& options = meetingEncodingOptions()) {
    return json::encode(value, options);
}

// Throws json::DecodingError for a document of the wrong shape, and the records' own errors
// (MeetingContractError, VisualCandidateConstructionError, MeetingProcessingFailure) for values
// that break their rules; CancellationError when `stop` is triggered, within milliseconds.
template <class T>
[[nodiscard]] T decodeMeetingJson(std::string_view text, const json::DecodingOptions& options = meetingDecodingOptions(),
                                  const std::stop_token& stop = {}) {
    return json::decode<T>(text, options, stop);
}

template <class T>
[[nodiscard]] T decodeMeetingJson(std::string_view text, const std::stop_token& stop) {
    return json::decode<T>(text, meetingDecodingOptions(), stop);
}

}  // namespace zentavo::meeting
