#pragma once

#include "Foundation/Time/Date.h"
#include "ZentavoCore/Watermark/TopDonorManifestPayload.h"
#include "ZentavoCore/Watermark/TopDonorSignedEnvelope.h"
#include "ZentavoCore/Watermark/TopDonorWatermarkConfiguration.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zentavo::core {

// Verifies Top Donor manifests and logos, from the network and from the cache alike. Pure:
// bytes, a MIME type and the time in, the decoded records or exactly one
// TopDonorWatermarkError out. The order of the checks decides which error a manifest with
// several faults reports, and inputs are bounded before they are parsed.
class TopDonorManifestValidator {
public:
    explicit TopDonorManifestValidator(TopDonorWatermarkConfiguration configuration)
        : configuration_(std::move(configuration)) {}

    [[nodiscard]] const TopDonorWatermarkConfiguration& configuration() const { return configuration_; }

    // Size, content type, envelope shape, configuration (pinned manifest address, usable key),
    // envelope fields, signature over the decoded payload bytes, payload shape and rules.
    [[nodiscard]] std::pair<TopDonorSignedEnvelope, TopDonorManifestPayload> validateEnvelope(
        std::span<const std::uint8_t> bytes, const std::optional<std::string>& mimeType, Date now) const;

    // Size, content type, the signed digest, then that the bytes are one PNG picture of 32 to
    // 2,048 pixels a side that decodes.
    void validateLogo(std::span<const std::uint8_t> bytes, const std::optional<std::string>& mimeType,
                      const TopDonorManifestPayload& payload) const;

    // The rules the checks above are made of.
    [[nodiscard]] static bool isPinnedManifestURL(std::string_view url);
    [[nodiscard]] static bool isSafeIdentifier(std::string_view text);
    [[nodiscard]] static bool isSafeDisplayText(std::string_view text, std::size_t maximum);
    [[nodiscard]] static std::optional<std::array<std::uint32_t, 4>> ipv4Octets(std::string_view host);
    // The address a system resolver reads in a numeric host (inet_aton forms: one to four
    // parts, each decimal, octal after a leading 0 or hexadecimal after 0x, the last filling
    // the bytes that remain), or nothing when the host is not one.
    [[nodiscard]] static std::optional<std::uint32_t> numericIPv4Address(std::string_view host);
    [[nodiscard]] static bool isSafePublicHTTPSURL(std::string_view url);
    [[nodiscard]] static bool isPinnedLogoURL(std::string_view logoURL, std::string_view manifestURL);

private:
    void validatePayload(const TopDonorManifestPayload& payload, Date now) const;

    TopDonorWatermarkConfiguration configuration_;
};

}  // namespace zentavo::core
