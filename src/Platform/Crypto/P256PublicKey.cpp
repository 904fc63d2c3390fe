/*
 * Turns DER bytes into a checked P-256 key and verifies raw 64-byte signatures with it. Parsing
 * admits one curve only, so verification need not look at the key's type again. A signature first
 * passes a range check, is then re-encoded from r and s into DER, and goes to OpenSSL together
 * with the message, which is hashed there. Malformed input and refused library calls come back as
 * an absent key or as false.
 */
#include "Platform/Crypto/P256PublicKey.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace zentavo::platform {

namespace {

// The order n of the P-256 group, big-endian.
constexpr std::array<std::uint8_t, 32> groupOrder{
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

bool isScalarInRange(std::span<const std::uint8_t, 32> scalar) {
    const bool isZero = std::all_of(scalar.begin(), scalar.end(), [](std::uint8_t b) { return b == 0; });
    // Both arrays are big-endian and equally long, so memcmp's byte order is numeric order. A
    // scalar equal to n compares as 0 and is refused.
    return !isZero && std::memcmp(scalar.data(), groupOrder.data(), groupOrder.size()) < 0;
}

struct SignatureDeleter {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct BignumDeleter {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The DER form OpenSSL verifies, built from the raw r and s.
std::vector<std::uint8_t> derSignature(std::span<const std::uint8_t> raw) {
    std::unique_ptr<BIGNUM, BignumDeleter> r(BN_bin2bn(raw.data(), 32, nullptr));
    std::unique_ptr<BIGNUM, BignumDeleter> s(BN_bin2bn(raw.data() + 32, 32, nullptr));
    std::unique_ptr<ECDSA_SIG, SignatureDeleter> signature(ECDSA_SIG_new());
    // ECDSA_SIG_set0 takes ownership only when it succeeds; until then the unique_ptrs must still
    // free both numbers.
    if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1) return {};
    // The signature owns r and s now.
    static_cast<void>(r.release());
    static_cast<void>(s.release());
    const int length = i2d_ECDSA_SIG(signature.get(), nullptr);
    if (length <= 0) return {};
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    // The encoder moves the pointer it is given past what it wrote, so it gets a copy.
    unsigned char* cursor = der.data();
    if (i2d_ECDSA_SIG(signature.get(), &cursor) != length) return {};
    return der;
}

}  // namespace

std::optional<P256PublicKey> P256PublicKey::fromSubjectPublicKeyInfo(std::span<const std::uint8_t> der) {
    // The upper bound also keeps the cast to long below in range.
    if (der.empty() || der.size() > 4096) return std::nullopt;
    const unsigned char* cursor = der.data();
    std::shared_ptr<EVP_PKEY> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())), EVP_PKEY_free);
    // Trailing bytes after the structure make the text something other than one key.
    if (!key || cursor != der.data() + der.size()) return std::nullopt;
    if (EVP_PKEY_is_a(key.get(), "EC") != 1) return std::nullopt;
    char group[64] = {};
    std::size_t groupLength = 0;
    if (EVP_PKEY_get_group_name(key.get(), group, sizeof group, &groupLength) != 1) return std::nullopt;
    const std::string name(group, groupLength);
    // Both names stand for the same curve.
    if (name != "prime256v1" && name != "P-256") return std::nullopt;
    return P256PublicKey(std::move(key));
}

bool P256PublicKey::isValidRawSignature(std::span<const std::uint8_t> signature) {
    if (signature.size() != rawSignatureSize) return false;
    return isScalarInRange(signature.subspan<0, 32>()) && isScalarInRange(signature.subspan<32, 32>());
}

bool P256PublicKey::verifies(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const {
    if (!isValidRawSignature(signature)) return false;
    const std::vector<std::uint8_t> der = derSignature(signature);
    if (der.empty()) return false;
    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context) return false;
    if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1) return false;
    // A mismatch gives 0 and other failures may give a negative value, so only exactly 1 counts as
    // verified.
    return EVP_DigestVerify(context.get(), der.data(), der.size(), message.data(), message.size()) == 1;
}

}  // namespace zentavo::platform
