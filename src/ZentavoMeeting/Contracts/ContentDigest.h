#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include <string>
#include <string_view>

namespace zentavo::meeting {

enum class ContentDigestAlgorithm { sha256 };
constexpr auto enumTable(ContentDigestAlgorithm) {
    return makeEnumTable<ContentDigestAlgorithm>("ContentDigestAlgorithm", {
        {ContentDigestAlgorithm::sha256, "sha256"},
    });
}

// A declared digest of a file's bytes: exactly 64 lower-case hexadecimal digits. Only declared
// here; whoever reads the file compares it with the real bytes.
class ContentDigest {
public:
    // Lower-cases the text, then requires 64 digits of 0-9a-f; throws
    // MeetingContractError::invalidDigest carrying the text as given.
    ContentDigest(ContentDigestAlgorithm algorithm, std::string_view hexadecimalValue);

    [[nodiscard]] ContentDigestAlgorithm algorithm() const { return algorithm_; }
    [[nodiscard]] const std::string& hexadecimalValue() const { return hexadecimalValue_; }

    friend bool operator==(const ContentDigest&, const ContentDigest&) = default;


    void encode(json::Encoder& encoder) const;

    static ContentDigest decode(const json::Decoder& decoder);

private:
    ContentDigestAlgorithm algorithm_;
    std::string hexadecimalValue_;
};

}  // namespace zentavo::meeting
