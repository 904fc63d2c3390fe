/*
 * Checks the SHA-256 hex digest and the P-256 key classes by round trips and by input that must be
 * turned down. A test generates a signing key, hands its SubjectPublicKeyInfo to P256PublicKey and
 * passes signatures from one to the other, so both sides must agree on the encodings. Refusal is
 * expected as an empty result or false, not as an exception.
 */
#include "Platform/Crypto/P256PublicKey.h"
#include "Platform/Crypto/P256SigningKey.h"
#include "Platform/Crypto/Sha256.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

using namespace zentavo::platform;

namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The SubjectPublicKeyInfo of a freshly generated key of another kind.
std::vector<std::uint8_t> foreignKey(const char* type, const char* parameter) {
    // The generator is variadic, so the last argument must have exactly the type that the key type
    // calls for: a size_t bit count for RSA, a curve name for EC, nothing for ED25519.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        std::string(type) == "RSA" ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, std::size_t{2048})
        : parameter                ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, parameter)
                                   : EVP_PKEY_Q_keygen(nullptr, nullptr, type),
        EVP_PKEY_free);
    EXPECT_TRUE(key);
    const int length = i2d_PUBKEY(key.get(), nullptr);
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    // i2d_PUBKEY moves the pointer it is given past the bytes it writes, so it gets a copy. The
    // earlier call with a null pointer only measures the length.
    unsigned char* cursor = der.data();
    i2d_PUBKEY(key.get(), &cursor);
    return der;
}

}  // namespace

TEST(Sha256, MatchesKnownDigests) {
    EXPECT_EQ(sha256Hex(bytes("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex(bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(P256, SignaturesVerifyOnlyForTheSignedBytesAndKey) {
    const auto signer = P256SigningKey::generate();
    const auto key = P256PublicKey::fromSubjectPublicKeyInfo(signer.subjectPublicKeyInfo());
    ASSERT_TRUE(key);
    const auto message = bytes("{\"status\":\"approved\"}");
    auto signature = signer.sign(message);
    ASSERT_EQ(signature.size(), P256PublicKey::rawSignatureSize);
    EXPECT_TRUE(P256PublicKey::isValidRawSignature(signature));
    EXPECT_TRUE(key->verifies(signature, message));

    EXPECT_FALSE(key->verifies(signature, bytes("{\"status\":\"fallback\"}")));
    const auto otherKey = P256PublicKey::fromSubjectPublicKeyInfo(P256SigningKey::generate().subjectPublicKeyInfo());
    EXPECT_FALSE(otherKey->verifies(signature, message));
    // Byte 40 lies in the second scalar, bytes 32 to 63, so the length stays right and only s
    // changes.
    signature[40] ^= 0x01;
    EXPECT_FALSE(key->verifies(signature, message));
    EXPECT_FALSE(key->verifies(std::vector<std::uint8_t>(signature.begin(), signature.end() - 1), message));
}

TEST(P256, RefusesKeysThatAreNotOneP256SubjectPublicKeyInfo) {
    const auto good = P256SigningKey::generate().subjectPublicKeyInfo();
    auto trailing = good;
    trailing.push_back(0);
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() - 1));
    auto offCurve = good;
    // For one x only y and p - y lie on the curve, so a change of one in y leaves it.
    offCurve[good.size() - 1] ^= 0x01;  // the last byte of the point's y coordinate
    const std::vector<std::vector<std::uint8_t>> refused{
        {}, bytes("not a key"), trailing, truncated, offCurve, foreignKey("EC", "P-384"), foreignKey("ED25519", nullptr),
        foreignKey("RSA", nullptr)};
    // The index names the failing entry: 0 is the empty input, 4 the point off the curve, 7 the
    // RSA key.
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_FALSE(P256PublicKey::fromSubjectPublicKeyInfo(refused[i])) << "case " << i;
    }
}

TEST(P256, RawSignaturesNeedBothScalarsInsideTheGroupOrder) {
    const std::vector<std::uint8_t> order{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                          0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
    auto belowOrder = order;
    // The order ends in 0x51, so this is the order minus one, the largest scalar allowed.
    belowOrder[31] = 0x50;
    const std::vector<std::uint8_t> one = [] {
        std::vector<std::uint8_t> v(32, 0);
        v[31] = 1;
        return v;
    }();
    const std::vector<std::uint8_t> zero(32, 0);
    const auto join = [](const std::vector<std::uint8_t>& r, const std::vector<std::uint8_t>& s) {
        auto v = r;
        v.insert(v.end(), s.begin(), s.end());
        return v;
    };
    struct Case {
        std::vector<std::uint8_t> signature;
        bool valid;
    };
    // Both scalars must lie from 1 to the order minus one, and each bound is tried on either side
    // of the pair. The last two entries hold scalars well inside the range, so only their lengths,
    // 63 and 65 instead of 64, can refuse them.
    const std::vector<Case> cases{
        {join(one, one), true},        {join(belowOrder, belowOrder), true}, {join(zero, one), false},
        {join(one, zero), false},      {join(order, one), false},            {join(one, order), false},
        {std::vector<std::uint8_t>(63, 1), false}, {std::vector<std::uint8_t>(65, 1), false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(P256PublicKey::isValidRawSignature(cases[i].signature), cases[i].valid) << "case " << i;
    }
}
