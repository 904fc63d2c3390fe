#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct evp_pkey_st;

namespace zentavo::platform {

// An ECDSA verification key on the NIST P-256 curve. Immutable, so copies share the key and
// may be used from several threads at once.
class P256PublicKey {
public:
    // Raw (IEEE P1363) signatures: 32-byte big-endian r, then 32-byte big-endian s.
    static constexpr std::size_t rawSignatureSize = 64;

    // Reads a DER SubjectPublicKeyInfo. Absent when the bytes are not exactly one such
    // structure, or hold a key of another algorithm or curve, or a point off the curve.
    [[nodiscard]] static std::optional<P256PublicKey> fromSubjectPublicKeyInfo(std::span<const std::uint8_t> der);

    // Whether the bytes have the raw form: 64 bytes with r and s each in [1, n-1], n being the
    // order of the curve. Says nothing about whether the signature verifies.
    [[nodiscard]] static bool isValidRawSignature(std::span<const std::uint8_t> signature);

    // Whether `signature` (raw form) is a valid ECDSA signature over the SHA-256 digest of
    // `message` under this key.
    [[nodiscard]] bool verifies(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const;

private:
    explicit P256PublicKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
    std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace zentavo::platform
