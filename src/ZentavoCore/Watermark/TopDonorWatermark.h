#pragma once

#include "ZentavoCore/Watermark/TopDonorManifestPayload.h"
#include "ZentavoCore/Watermark/TopDonorVideoWatermark.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace zentavo::core {

// The watermark a new recording carries: the approved donor with its verified manifest
// payload and logo bytes, or the product's own mark.
struct TopDonorApprovedDonor {
    TopDonorManifestPayload payload;
    std::vector<std::uint8_t> logoData;  // the verified PNG, byte for byte as downloaded
    friend bool operator==(const TopDonorApprovedDonor&, const TopDonorApprovedDonor&) = default;
};
struct TopDonorZentavoFallback {
    friend bool operator==(const TopDonorZentavoFallback&, const TopDonorZentavoFallback&) = default;
};
using TopDonorWatermark = std::variant<TopDonorApprovedDonor, TopDonorZentavoFallback>;

// What the video compositor draws for a watermark: the donor's logo, or nothing for the
// product's own mark.
[[nodiscard]] std::optional<TopDonorVideoWatermark::DonorLogo> videoWatermarkLogo(const TopDonorWatermark& watermark);

}  // namespace zentavo::core
