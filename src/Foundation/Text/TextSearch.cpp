/*
 * Case-insensitive substring search: text and query are both folded and composed into the same
 * UTF-16 form, then compared by code unit.
 */
#include "Foundation/Text/TextSearch.h"

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zentavo {

namespace {

// Folded and composed, so that comparing code units compares what a reader sees.
icu::UnicodeString searchForm(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // Folding can itself decompose (U+01F0 becomes "j" + U+030C), so composing has to come after
    // it.
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without a normalizer the folded text still serves; canonically equivalent spellings then no
    // longer match.
    if (U_FAILURE(status) || nfc == nullptr) return unicode;
    icu::UnicodeString composed = nfc->normalize(unicode, status);
    return U_FAILURE(status) ? unicode : composed;
}

}  // namespace

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view query) {
    if (query.empty()) return true;
    return searchForm(text).indexOf(searchForm(query)) >= 0;
}

}  // namespace zentavo
