/*
 * Hands the donor id and logo bytes to the video side; an empty result makes
 * TopDonorVideoWatermark use the icon or discs.
 */
#include "ZentavoCore/Watermark/TopDonorWatermark.h"

namespace zentavo::core {

std::optional<TopDonorVideoWatermark::DonorLogo> videoWatermarkLogo(const TopDonorWatermark& watermark) {
    if (const auto* donor = std::get_if<TopDonorApprovedDonor>(&watermark)) {
        return TopDonorVideoWatermark::DonorLogo{donor->payload.donorId, donor->logoData};
    }
    return std::nullopt;
}

}  // namespace zentavo::core
