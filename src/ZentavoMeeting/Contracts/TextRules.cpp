#include "ZentavoMeeting/Contracts/TextRules.h"

#include "Foundation/Text/TextOperations.h"
#include "Foundation/Text/Unicode.h"
#include "Foundation/Uuid/Uuid.h"

namespace zentavo::meeting::detail {

bool isBlank(std::string_view text) {
    // Most texts start and end with a visible ASCII character, and those cannot be blank:
    // this keeps the validator off the Unicode path for the common case.
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text.front());
        const auto last = static_cast<unsigned char>(text.back());
        if (first > 0x20 && first < 0x7F && last > 0x20 && last < 0x7F) return false;
    }
    return trimmedView(text).empty();
}

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return zentavo::lowercased(text);
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    // Ill-formed bytes would all read as U+FFFD and so compare equal; such texts are only
    // equal byte for byte.
    if (!isValidUtf8(a) || !isValidUtf8(b)) return a == b;
    return zentavo::canonicallyEquivalent(a, b);
}

std::string canonicalForm(std::string_view text) { return isValidUtf8(text) ? normalizedNfc(text) : std::string(text); }

std::string randomLowercaseUuidText() { return Uuid::random().lowercaseString(); }

}  // namespace zentavo::meeting::detail
