#pragma once

#include "Foundation/Time/Date.h"
#include "ZentavoCore/Watermark/ExactDecimal.h"

#include <cstdint>
#include <string>

namespace zentavo::core {

// What a signed manifest says: the approved donor and the window in which it applies, or a
// "fallback" status meaning the product's own mark. Timestamps are RFC 3339 texts in JSON.
struct TopDonorManifestPayload {
    std::int64_t schemaVersion = 0;
    std::string donorId;
    std::string displayName;
    std::string title;
    std::string websiteUrl;
    std::string logoUrl;
    std::string logoSHA256;
    ExactDecimal donationAmountUsd;
    std::string currency;
    Date confirmedAt;
    Date updatedAt;
    Date revisionAt;  // orders manifests for the rollback guard
    Date validFrom;   // inclusive
    Date validUntil;  // exclusive
    std::string status;

    friend bool operator==(const TopDonorManifestPayload&, const TopDonorManifestPayload&) = default;
};

}  // namespace zentavo::core
