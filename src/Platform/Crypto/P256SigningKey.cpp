/*
 * Makes P-256 keys with OpenSSL, exports their public half as DER and signs messages. Signing
 * hashes and signs in one call, then unpacks OpenSSL's DER signature into the fixed 64-byte form
 * that P256PublicKey::verifies takes.
 */
#include "Platform/Crypto/P256SigningKey.h"

#include "Platform/Crypto/CryptoError.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace zentavo::platform {

namespace {

struct DecodedSignatureDeleter {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct SigningDigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

P256SigningKey P256SigningKey::generate() {
    std::shared_ptr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    if (!key) throw CryptoError("P-256 key generation");
    return P256SigningKey(std::move(key));
}

std::vector<std::uint8_t> P256SigningKey::subjectPublicKeyInfo() const {
    const int length = i2d_PUBKEY(key_.get(), nullptr);
    if (length <= 0) throw CryptoError("public key export");
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    if (i2d_PUBKEY(key_.get(), &cursor) != length) throw CryptoError("public key export");
    return der;
}

std::vector<std::uint8_t> P256SigningKey::sign(std::span<const std::uint8_t> message) const {
    const std::unique_ptr<EVP_MD_CTX, SigningDigestContextDeleter> context(EVP_MD_CTX_new());
    std::size_t length = 0;
    // Without an output buffer EVP_DigestSign produces no signature, only the largest size one may
    // have.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
        throw CryptoError("ECDSA signing");
    }
    std::vector<std::uint8_t> der(length);
    if (EVP_DigestSign(context.get(), der.data(), &length, message.data(), message.size()) != 1) {
        throw CryptoError("ECDSA signing");
    }
    const unsigned char* cursor = der.data();
    // The second call set length to the bytes really written. DER integers vary in size, so this
    // can be less than der.size(), and the parse must stop there.
    const std::unique_ptr<ECDSA_SIG, DecodedSignatureDeleter> signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
    if (!signature) throw CryptoError("ECDSA signing");
    std::vector<std::uint8_t> raw(64);
    // BN_bn2binpad pads with zeros on the left: an r that needs only 31 bytes still fills 32, so s
    // begins at offset 32 whatever the values are.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw.data() + 32, 32) != 32) {
        throw CryptoError("ECDSA signing");
    }
    return raw;
}

}  // namespace zentavo::platform
