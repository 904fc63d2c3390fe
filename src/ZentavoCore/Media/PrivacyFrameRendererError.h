/*
 * Holds one drawing failure as a variant, so a caller can tell a bad canvas size from a failed
 * pool, buffer or bitmap context without reading the text.
 */
#pragma once

#include "Foundation/Error.h"
#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>
#include <string>
#include <variant>

namespace zentavo::core {

// Why a privacy or waiting frame could not be drawn. Statuses are negative errno values.
class PrivacyFrameRendererError final : public Error {
public:
    // Keeps the size as the doubles that were passed in, so a fraction or NaN that was refused
    // still shows in the message.
    struct InvalidCanvasSize { Size size; bool operator==(const InvalidCanvasSize&) const = default; };
    struct CannotAllocatePixelBuffer { std::int32_t status; bool operator==(const CannotAllocatePixelBuffer&) const = default; };
    struct CannotLockPixelBuffer { std::int32_t status; bool operator==(const CannotLockPixelBuffer&) const = default; };
    // Covers both a pool that failed to build and a canvas side too large for int.
    struct CannotCreatePixelBufferPool { bool operator==(const CannotCreatePixelBufferPool&) const = default; };
    // The pool delivered a buffer, but its data pointer was null.
    struct MissingPixelBufferStorage { bool operator==(const MissingPixelBufferStorage&) const = default; };
    struct CannotCreateBitmapContext { bool operator==(const CannotCreateBitmapContext&) const = default; };

    using Case = std::variant<InvalidCanvasSize, CannotAllocatePixelBuffer, CannotLockPixelBuffer,
                              CannotCreatePixelBufferPool, MissingPixelBufferStorage, CannotCreateBitmapContext>;

    // Any of the structs above converts to Case, so callers pass one directly.
    explicit PrivacyFrameRendererError(Case errorCase) : case_(errorCase) {}

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;
    bool operator==(const PrivacyFrameRendererError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace zentavo::core
