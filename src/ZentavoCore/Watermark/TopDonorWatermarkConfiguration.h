#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo::platform {
class BundleInfo;
}

namespace zentavo::core {

// Where the Top Donor manifest comes from, the key it must be signed with, and where the
// verified copy is kept.
struct TopDonorWatermarkConfiguration {
    // Bounds on everything the service reads, from the network and from its cache.
    static constexpr std::size_t manifestMaximumBytes = 65'536;
    static constexpr std::size_t payloadMaximumBytes = 32'768;
    static constexpr std::size_t logoMaximumBytes = 524'288;

    // The product web service. The verifier accepts no manifest address on another host.
    static constexpr std::string_view serviceHost = "zentavo.app";
    static constexpr std::string_view manifestPath = "/api/top-donor/manifest.json";
    // The information property list key holding the verification key.
    static constexpr std::string_view publicKeyInfoKey = "ZentavoTopDonorPublicKey";

    std::string manifestURL;
    // Standard base64 of the DER SubjectPublicKeyInfo of the P-256 key; absent means
    // verification is not configured and every manifest is refused.
    std::optional<std::string> publicKeySPKIDERBase64;
    std::filesystem::path cacheDirectory;
    double requestTimeout = 1;  // seconds, within [1, 8]

    // Stores the fields as given, except the time-out, which is brought into [1, 8] seconds
    // (a value that is not a number counts as too small).
    TopDonorWatermarkConfiguration(std::string manifestURL, std::optional<std::string> publicKeySPKIDERBase64,
                                   std::filesystem::path cacheDirectory, double requestTimeout);

    // The application's configuration: the service's manifest address, the key from the bundle's
    // information ("ZentavoTopDonorPublicKey", when it is a text), the cache in the user's data
    // folder under "Zentavo/TopDonor" (the temporary folder when there is none), 4 seconds.
    [[nodiscard]] static TopDonorWatermarkConfiguration production(const platform::BundleInfo& bundle);

    friend bool operator==(const TopDonorWatermarkConfiguration&, const TopDonorWatermarkConfiguration&) = default;
};

}  // namespace zentavo::core
