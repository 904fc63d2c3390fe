#pragma once

namespace zentavo::json {

// How a document writes and reads dates. The default is what stored documents use:
// a number of seconds since 2001-01-01 00:00:00 UTC.
enum class DateStrategy {
    deferredToDate,         // seconds since 2001-01-01 UTC, a JSON number
    secondsSince1970,       // a JSON number
    millisecondsSince1970,  // a JSON number
    iso8601,                // "2026-12-10T20:43:32Z" (UTC, whole seconds)
};

struct EncodingOptions {
    bool sortedKeys = false;       // every object's keys in byte order, at every level
    bool prettyPrinted = false;    // two-space indentation, "key" : value
    bool escapeSlashes = true;     // "/" written as "\/", as stored documents have it
    DateStrategy dateStrategy = DateStrategy::deferredToDate;
};

struct DecodingOptions {
    DateStrategy dateStrategy = DateStrategy::deferredToDate;
    // Keeps each number's text as written, for Decoder::numberLiteral() (exact decimals).
    bool keepNumberLiterals = false;
};

}  // namespace zentavo::json
