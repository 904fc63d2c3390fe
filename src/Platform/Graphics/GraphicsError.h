#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::platform {

// Failures of the pixel-buffer layer: a size that cannot be allocated or a buffer that does
// not match what an operation was set up for.
class GraphicsError final : public Error {
public:
    explicit GraphicsError(std::string text) : text_(std::move(text)) {}
    [[nodiscard]] std::string message() const override { return text_; }

private:
    std::string text_;
};

}  // namespace zentavo::platform
