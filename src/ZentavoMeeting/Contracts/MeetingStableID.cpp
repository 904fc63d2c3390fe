/*
 * Holds the text rules shared by all identifier kinds, so the class template stays thin.
 * Construction and decoding both pass through the same trimming, and equality and hashing must
 * agree for identifiers to work as keys.
 */
#include "ZentavoMeeting/Contracts/MeetingStableID.h"

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Json.h"
#include "Foundation/Text/TextOperations.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeeting/Contracts/TextRules.h"

namespace zentavo::meeting::detail {

std::string validatedIdentifierText(std::string_view text) {
    std::string trimmed = trimming(text);
    if (trimmed.empty()) throw MeetingContractError::emptyIdentifier();
    return trimmed;
}

std::string randomIdentifierText() { return randomLowercaseUuidText(); }

bool identifierTextsEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // Canonically equivalent texts that differ in bytes must contain something beyond ASCII.
    if (isAscii(a) && isAscii(b)) return false;
    // One text may still be ASCII here: the Kelvin sign U+212A is equivalent to a plain K.
    return canonicallyEquivalent(a, b);
}

std::size_t identifierTextHash(const std::string& text) {
    // ASCII is already in canonical form, so skipping the conversion does not change the hash.
    if (isAscii(text)) return TextHash{}(text);
    return TextHash{}(canonicalForm(text));
}

void encodeIdentifier(json::Encoder& encoder, const std::string& rawValue) { encoder.setString(rawValue); }

std::string decodeIdentifierText(const json::Decoder& decoder) {
    return validatedIdentifierText(decoder.stringValue());
}

}  // namespace zentavo::meeting::detail
