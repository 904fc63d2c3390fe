#include "ZentavoCore/Selection/Normalization.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <cmath>
#include <memory>

namespace zentavo::core {

namespace {

bool isWhitespaceOrNewline(UChar32 c) {
    switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return (c >= 0x09 && c <= 0x0D) || c == 0x85;
    }
}

}  // namespace

std::string normalizedIdentifier(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(trimmedText(text));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    return unicode.toUTF8String(result);
}

std::string trimmedText(std::string_view text) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t start = 0;
    int32_t end = unicode.length();
    while (start < end && isWhitespaceOrNewline(unicode.char32At(start))) {
        start = unicode.moveIndex32(start, 1);
    }
    while (end > start) {
        const int32_t previous = unicode.moveIndex32(end, -1);
        if (!isWhitespaceOrNewline(unicode.char32At(previous))) {
            break;
        }
        end = previous;
    }
    std::string result;
    return unicode.tempSubStringBetween(start, end).toUTF8String(result);
}

int compareLocalizedCaseInsensitive(std::string_view left, std::string_view right) {
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C/POSIX locale maps to a collation in plain ASCII order, where no comparison is
        // case-insensitive; such a user gets the language-neutral order instead.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX") {
            locale = icu::Locale::getRoot();
        }
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (made) {
            made->setStrength(icu::Collator::SECONDARY);
        }
        return made;
    }();
    if (!collator) {
        return left.compare(right);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(
        icu::StringPiece(left.data(), static_cast<int32_t>(left.size())),
        icu::StringPiece(right.data(), static_cast<int32_t>(right.size())), status);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

double reducedRotationDegrees(double degrees) {
    if (!std::isfinite(degrees)) {
        return 0;
    }
    double remainder = std::fmod(degrees, 360.0);
    if (remainder < 0) {
        remainder += 360.0;
    }
    return remainder;
}

std::optional<std::int64_t> roundedToInt64(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double rounded = std::round(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit || rounded < -limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

}  // namespace zentavo::core
