#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct evp_pkey_st;

namespace zentavo::platform {

// An ECDSA P-256 private key, for tools and tests that produce what P256PublicKey checks.
// The application itself only verifies.
class P256SigningKey {
public:
    // A fresh random key. Throws CryptoError.
    [[nodiscard]] static P256SigningKey generate();

    // The public half as a DER SubjectPublicKeyInfo.
    [[nodiscard]] std::vector<std::uint8_t> subjectPublicKeyInfo() const;

    // A raw (IEEE P1363, 64-byte) signature over the SHA-256 digest of `message`. Throws CryptoError.
    [[nodiscard]] std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const;

private:
    explicit P256SigningKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
    std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace zentavo::platform
