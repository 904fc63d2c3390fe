#include "ZentavoMeeting/Contracts/TextRules.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Foundation/Uuid/Uuid.h"

// Interim: these move onto Foundation/Text once it is in.
namespace zentavo::meeting::detail {

namespace {

bool isWhiteSpaceOrLineBreak(UChar32 c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string normalized(std::string_view text, bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer =
        composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}

}  // namespace

std::string trimmedText(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = -1;
    int32_t end = 0;
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0 || !isWhiteSpaceOrLineBreak(c)) {
            if (begin < 0) begin = start;
            end = offset;
        }
    }
    if (begin < 0) return {};
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

bool isBlank(std::string_view text) {
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text.front());
        const auto last = static_cast<unsigned char>(text.back());
        if (first > 0x20 && first < 0x7F && last > 0x20 && last < 0x7F) return false;
    }
    return trimmedText(text).empty();
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    source.toLower(icu::Locale::getRoot());
    std::string out;
    source.toUTF8String(out);
    return out;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) { return normalized(a, false) == normalized(b, false); }

std::string canonicalForm(std::string_view text) { return normalized(text, true); }

std::string randomLowercaseUuidText() { return Uuid::random().lowercaseString(); }

}  // namespace zentavo::meeting::detail
