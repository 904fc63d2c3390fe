/*
 * Trims, changes case, normalizes and compares UTF-8 text. Apart from trimming and ASCII
 * lowercasing, the work goes through ICU's UTF-16 strings and back, and nothing here depends on
 * the user's locale. The canonical comparisons build on the NFC form.
 */
#include "Foundation/Text/TextOperations.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace zentavo {

namespace {

// Ill-formed bytes become U+FFFD here, so they do not survive a round trip through ICU.
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8String(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Falls back to the text unchanged when ICU has no normalizer or reports an error.
std::string normalized(std::string_view text, const icu::Normalizer2* normalizer) {
    if (normalizer == nullptr) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString result = normalizer->normalize(fromUtf8(text), status);
    return U_SUCCESS(status) ? toUtf8String(result) : std::string(text);
}

// ICU owns the instance; it must not be deleted.
const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
}

const icu::Normalizer2* nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
}

}  // namespace

// The result points into `text` and is valid only as long as those bytes are. For " a " with
// spaces in the set, start stops at 1 and end at 2, leaving "a".
std::string_view trimmedView(std::string_view text, CharacterClass set) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // Walks in from each end only as far as the trimmed scalars go, so a long line costs what
    // its ends hold.
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 scalar = 0;
        U8_NEXT(bytes, next, length, scalar);
        // U8_NEXT gives a negative scalar for ill-formed bytes, so trimming stops there and keeps
        // them.
        if (scalar < 0 || !isMember(set, static_cast<char32_t>(scalar))) break;
        start = next;
    }
    std::int32_t end = length;
    // Bounded by `start`, so text made up wholly of trimmed scalars ends as an empty view and the
    // two walks never cross.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 scalar = 0;
        U8_PREV(bytes, start, previous, scalar);
        if (scalar < 0 || !isMember(set, static_cast<char32_t>(scalar))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string trimming(std::string_view text, CharacterClass set) { return std::string(trimmedView(text, set)); }

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode = fromUtf8(text);
    // The root locale keeps "I" to "i" everywhere; Turkish rules would give a dotless i.
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8String(unicode);
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString unicode = fromUtf8(text);
    // The text may grow: "ß" becomes "SS".
    unicode.toUpper(icu::Locale::getRoot());
    return toUtf8String(unicode);
}

// Bytes of multi-byte UTF-8 sequences lie outside A to Z, so they pass through untouched and the
// length stays the same.
std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& ch : result) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return result;
}

std::string normalizedNfc(std::string_view text) {
    return normalized(text, nfc());
}

std::string normalizedNfd(std::string_view text) {
    return normalized(text, nfd());
}

// Identical bytes skip normalization. Otherwise "é" as one scalar equals "e" followed by U+0301.
bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    return a == b || normalizedNfc(a) == normalizedNfc(b);
}

// Returns exactly -1, 0 or 1, which Collator::standardCompare() casts to its result type.
int canonicalCompare(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar order.
    const int order = normalizedNfc(a).compare(normalizedNfc(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace zentavo
