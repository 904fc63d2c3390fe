#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::core {

// The one error of the Top Donor watermark service: verification, logo checks and downloads.
class TopDonorWatermarkError final : public Error {
public:
    enum class Kind {
        invalidConfiguration,
        invalidContentType,
        responseTooLarge,
        invalidEnvelope,
        invalidSignature,
        invalidPayload,
        invalidLogo,
        logoDigestMismatch,
    };

    explicit TopDonorWatermarkError(Kind kind) : kind_(kind) {}

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const TopDonorWatermarkError& a, const TopDonorWatermarkError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

}  // namespace zentavo::core
