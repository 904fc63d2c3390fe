#pragma once

#include "Foundation/Json/Coding.h"

#include <cstdint>
#include <string>

namespace zentavo::core {

// The signed manifest as served: the payload travels as base64 text, so re-encoding the
// envelope (as the cache does) leaves the signed bytes untouched.
struct TopDonorSignedEnvelope {
    static constexpr std::int64_t supportedSchemaVersion = 1;
    static constexpr std::string_view supportedAlgorithm = "ECDSA_P256_SHA256_P1363";
    static constexpr std::string_view supportedKeyId = "zentavo-top-donor-2026-01";

    std::int64_t schemaVersion = 0;
    std::string algorithm;
    std::string keyId;
    std::string payload;    // standard base64 of the payload's JSON bytes
    std::string signature;  // standard base64 of the raw P-256 signature over those bytes

    void encode(json::Encoder& encoder) const;
    static TopDonorSignedEnvelope decode(const json::Decoder& decoder);

    friend bool operator==(const TopDonorSignedEnvelope&, const TopDonorSignedEnvelope&) = default;
};

}  // namespace zentavo::core
