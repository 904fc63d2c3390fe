#pragma once

#include <cstddef>
#include <limits>

namespace zentavo::json {

// What a document may hold before it is refused unread. What matters is what its parsed tree
// costs: a value is 16 bytes wherever it sits, an object member 48 more, and a container or a
// string of its own is one more allocation, so a file of tiny values (`{}` is 3 bytes) costs
// many times its size, and the count of values alone says little (ten million `{}` hold 640 MB
// once parsed, ten million zeros 160 MB). `maximumTreeBytes` bounds that cost, estimated token
// by token as the text is measured, with a long string value's text charged twice: once in the
// tree and once for the copy a reader takes of it. A reader looks a key up among the members
// of its object one by one (the parsed document keeps their order), so what reading an object
// costs grows with its size, which `maximumObjectMembers` bounds. The text is measured
// in one pass before any value is built; the defaults bound nothing but the nesting every
// document is held to.
struct DocumentBounds {
    std::size_t maximumValues = std::numeric_limits<std::size_t>::max();         // keys included
    std::size_t maximumObjectMembers = std::numeric_limits<std::size_t>::max();  // in any one object
    std::size_t maximumStringBytes = std::numeric_limits<std::size_t>::max();  // as written
    std::size_t maximumNumberBytes = std::numeric_limits<std::size_t>::max();  // as written
    std::size_t maximumTreeBytes = std::numeric_limits<std::size_t>::max();    // estimated, see above
};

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
    DocumentBounds bounds;
};

}  // namespace zentavo::json
