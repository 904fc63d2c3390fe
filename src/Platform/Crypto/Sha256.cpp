/*
 * Computes SHA-256 digests through OpenSSL, either in one call or from pieces, and writes them as
 * hexadecimal. A hasher is made ready by its constructor, takes its updates in input order and is
 * finished once, by finish or by finishHex, which calls it.
 */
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

namespace {

std::string hexOf(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // The high half of the byte goes first: 0xA7 becomes "a7".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

}  // namespace

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return hexOf(sha256(bytes)); }

struct Sha256Hasher::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> handle{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256Hasher::Sha256Hasher() : context_(std::make_unique<Context>()) {
    // The handle is null when OpenSSL could not allocate it, so it is tested before it is used.
    if (!context_->handle || EVP_DigestInit_ex(context_->handle.get(), EVP_sha256(), nullptr) != 1) {
        throw CryptoError("SHA-256");
    }
}

// Defaulted here, where Context is complete, because unique_ptr cannot delete an incomplete type.
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(context_->handle.get(), bytes.data(), bytes.size()) != 1) throw CryptoError("SHA-256");
}

Sha256Digest Sha256Hasher::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->handle.get(), digest.data(), &length) != 1 || length != digest.size()) {
        throw CryptoError("SHA-256");
    }
    return digest;
}

std::string Sha256Hasher::finishHex() { return hexOf(finish()); }

}  // namespace zentavo::platform
