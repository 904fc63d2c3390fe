/*
 * Wraps one of two failure cases in an Error: a single buffer that could not be had, which carries
 * a status, or a pool that could not be created.
 */
#pragma once

#include "Foundation/Error.h"

#include <cstdint>
#include <string>
#include <variant>

namespace zentavo::core {

// Failures of the video frame compositor's own buffers. Statuses are negative errno values.
class VideoCompositorError final : public Error {
public:
    // The status appears in the message text and takes part in the comparison, so two allocation
    // failures with different statuses are unequal.
    struct CannotAllocatePixelBuffer { std::int32_t status; bool operator==(const CannotAllocatePixelBuffer&) const = default; };
    struct CannotCreatePixelBufferPool { bool operator==(const CannotCreatePixelBufferPool&) const = default; };

    using Case = std::variant<CannotAllocatePixelBuffer, CannotCreatePixelBufferPool>;

    explicit VideoCompositorError(Case errorCase) : case_(errorCase) {}

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;
    bool operator==(const VideoCompositorError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace zentavo::core
