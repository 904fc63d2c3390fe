/*
 * Checks, stores and serialises a digest given as hexadecimal text. Decoding goes through the same
 * constructor as direct creation, so stored text meets the same rule.
 */
#include "ZentavoMeeting/Contracts/ContentDigest.h"

#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeeting/Contracts/TextRules.h"

namespace zentavo::meeting {

namespace {

// Upper-case digits are refused here, which works because the constructor lower-cases the text
// before testing it.
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

ContentDigest::ContentDigest(ContentDigestAlgorithm algorithm, std::string_view hexadecimalValue)
    : algorithm_(algorithm), hexadecimalValue_(detail::lowercased(hexadecimalValue)) {
    bool valid = hexadecimalValue_.size() == 64;
    for (char c : hexadecimalValue_) valid = valid && isLowerHex(c);
    // The check runs on the lowered copy: 64 times 'A' is kept as 64 times 'a', while 63 digits or
    // a single 'g' fail.
    if (!valid) throw MeetingContractError::invalidDigest(std::string(storedValue(algorithm)), std::string(hexadecimalValue));
}

void ContentDigest::encode(json::Encoder& encoder) const {
    encoder.encode("algorithm", algorithm_);
    encoder.encode("hexadecimalValue", hexadecimalValue_);
}

// Throws invalidDigest for malformed stored text, so no unchecked value enters through JSON.
ContentDigest ContentDigest::decode(const json::Decoder& decoder) {
    const auto algorithm = decoder.decode<ContentDigestAlgorithm>("algorithm");
    const auto value = decoder.decode<std::string>("hexadecimalValue");
    return ContentDigest(algorithm, value);
}

}  // namespace zentavo::meeting
