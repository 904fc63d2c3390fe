#pragma once

#include <string_view>

namespace zentavo::json {

// One member of a JSON object found by scanTopLevelMember() in a document that may not read
// as JSON.
struct ScannedMember {
    enum class Outcome {
        absent,    // no member of that name could be reached
        complete,  // `text` is the whole value, as written
        cutOff,    // the document ends inside the value; `text` runs from its start to the end
    };
    Outcome outcome = Outcome::absent;
    std::string_view text;

    bool operator==(const ScannedMember&) const = default;
};

// The value of the last member named `key` directly in the document's top-level object, found
// without reading the rest: a damaged value elsewhere (a number out of range, bytes that are not
// UTF-8, a lone surrogate, a word that is no JSON literal) is stepped over as a token, and
// where a member's form is broken (no colon, junk between members) the scan goes on after the
// next comma of the top level. What the value itself holds is not checked: its text is the
// caller's to read strictly. A key written with escapes counts as the text they stand for, as a
// JSON reader would take it.
//
// Runs in one pass without recursion, so neither the size nor the nesting of hostile input
// costs more than a walk over its bytes and a bit for each bracket left open.
[[nodiscard]] ScannedMember scanTopLevelMember(std::string_view document, std::string_view key);

}  // namespace zentavo::json
