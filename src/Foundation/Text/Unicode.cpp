/*
 * Converts between UTF-8 and UTF-16, counts text in several units and tests scalars against
 * Unicode classes, with ICU supplying the data. Scalar walks share forEachScalar(), which decodes
 * in place without building a string, while the conversions and the grapheme count go through
 * icu::UnicodeString. Class tests over a string send each decoded scalar to isMember(), which
 * mostly reduces to a general-category lookup.
 */
#include "Foundation/Text/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace zentavo {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// U8_NEXT moves the offset past what it read and yields a negative scalar for an ill-formed
// sequence, which visit() receives as U+FFFD. The return value of visit() is ignored, so a
// callback cannot end the walk early.
template <typename Visit>
void forEachScalar(std::string_view utf8, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        visit(scalar < 0 ? replacementCharacter : static_cast<char32_t>(scalar));
    }
}

// U_MASK turns the category number into a single bit, so one test can cover a union of categories.
bool inCategoryMask(char32_t scalar, std::uint32_t mask) {
    return (U_MASK(u_charType(static_cast<UChar32>(scalar))) & mask) != 0;
}

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    // getBuffer() need not be NUL-terminated and the text may contain U+0000, so the length is
    // passed explicitly.
    return {reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<std::size_t>(text.length())};
}

std::string toUtf8(std::u16string_view utf16) {
    const icu::UnicodeString text(utf16.data(), static_cast<std::int32_t>(utf16.size()));
    std::string result;
    // An unpaired surrogate has no UTF-8 form; ICU writes U+FFFD in its place.
    text.toUTF8String(result);
    return result;
}

std::string toUtf8(char32_t scalar) {
    std::string result;
    icu::UnicodeString(static_cast<UChar32>(scalar)).toUTF8String(result);
    return result;
}

std::vector<char32_t> unicodeScalars(std::string_view utf8) {
    std::vector<char32_t> scalars;
    // A scalar takes at least one byte, so the byte count is an upper bound and the vector never
    // regrows.
    scalars.reserve(utf8.size());
    forEachScalar(utf8, [&](char32_t scalar) { scalars.push_back(scalar); });
    return scalars;
}

// Checks the decoder's negative result directly instead of using forEachScalar(), where an error
// would look the same as a genuine U+FFFD in the input. Empty input is valid.
bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(data, offset, length, scalar);
        if (scalar < 0) {
            return false;
        }
    }
    return true;
}

std::size_t unicodeScalarCount(std::string_view utf8) {
    std::size_t count = 0;
    forEachScalar(utf8, [&](char32_t) { ++count; });
    return count;
}

std::size_t utf16Count(std::string_view utf8) {
    std::size_t count = 0;
    // Scalars above U+FFFF need a surrogate pair: "a" + U+1F600 counts 1 + 2 = 3.
    forEachScalar(utf8, [&](char32_t scalar) { count += scalar > 0xFFFF ? 2 : 1; });
    return count;
}

std::size_t characterCount(std::string_view utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    if (text.isEmpty()) {
        return 0;
    }
    // Building an iterator loads rules; one per thread is kept, since an iterator holds
    // its text and cannot be shared.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    // Creation is tried once per thread. If it failed, that thread counts scalars from then on, so
    // "e" + U+0301 gives 2 there instead of 1.
    if (!iterator) {
        return static_cast<std::size_t>(text.countChar32());
    }
    iterator->setText(text);
    std::size_t count = 0;
    iterator->first();
    // first() sits on the boundary at 0; every further boundary closes one cluster, so counting
    // the next() steps counts the clusters.
    while (iterator->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    // The iterator refers to the text it was given; leave it on one that stays alive.
    static const icu::UnicodeString nothing;
    iterator->setText(nothing);
    return count;
}

bool isMember(CharacterClass set, char32_t scalar) {
    switch (set) {
    case CharacterClass::whitespaces:
        // Tab belongs to category Cc, not Zs, and so has to be named separately.
        return scalar == 0x09 || inCategoryMask(scalar, U_GC_ZS_MASK);
    case CharacterClass::newlines:
        return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
    case CharacterClass::whitespacesAndNewlines:
        return isMember(CharacterClass::whitespaces, scalar) || isMember(CharacterClass::newlines, scalar);
    case CharacterClass::letters:
        // Marks are included so that a decomposed letter such as "e" + U+0301 consists entirely of
        // members.
        return inCategoryMask(scalar, U_GC_L_MASK | U_GC_M_MASK);
    case CharacterClass::lowercaseLetters:
        return inCategoryMask(scalar, U_GC_LL_MASK);
    case CharacterClass::uppercaseLetters:
        return inCategoryMask(scalar, U_GC_LU_MASK | U_GC_LT_MASK);
    case CharacterClass::decimalDigits:
        return inCategoryMask(scalar, U_GC_ND_MASK);
    case CharacterClass::alphanumerics:
        return inCategoryMask(scalar, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK);
    case CharacterClass::punctuation:
        return inCategoryMask(scalar, U_GC_P_MASK);
    case CharacterClass::symbols:
        return inCategoryMask(scalar, U_GC_S_MASK);
    case CharacterClass::controls:
        return inCategoryMask(scalar, U_GC_CC_MASK | U_GC_CF_MASK);
    case CharacterClass::nonBaseCharacters:
        return inCategoryMask(scalar, U_GC_M_MASK);
    }
    // Reached when the value is none of the enumerators; the switch has no default.
    return false;
}

bool allScalarsAreMembers(CharacterClass set, std::string_view utf8) {
    // Empty text gives true here and false in anyScalarIsMember(). Ill-formed bytes are tested as
    // U+FFFD, which has category So and therefore counts as a symbol.
    bool all = true;
    forEachScalar(utf8, [&](char32_t scalar) { all = all && isMember(set, scalar); });
    return all;
}

bool anyScalarIsMember(CharacterClass set, std::string_view utf8) {
    bool any = false;
    forEachScalar(utf8, [&](char32_t scalar) { any = any || isMember(set, scalar); });
    return any;
}

}  // namespace zentavo
