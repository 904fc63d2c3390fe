#include "Platform/Crypto/Sha256.h"

#include "Platform/Crypto/CryptoError.h"

#include <openssl/evp.h>

namespace zentavo::platform {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw CryptoError("SHA-256");
    }
    return digest;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    const Sha256Digest digest = sha256(bytes);
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

}  // namespace zentavo::platform
