#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::platform {

// A cryptographic operation the library could not carry out (key generation, signing). Failed
// verifications are answers, not errors.
class CryptoError final : public Error {
public:
    explicit CryptoError(std::string operation) : operation_(std::move(operation)) {}
    [[nodiscard]] std::string message() const override { return "The cryptographic operation failed: " + operation_ + "."; }
    [[nodiscard]] const std::string& operation() const { return operation_; }

private:
    std::string operation_;
};

}  // namespace zentavo::platform
