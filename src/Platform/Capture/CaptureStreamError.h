#pragma once

#include "Foundation/Error.h"

#include <string>
#include <utility>

namespace zentavo::platform {

// A capture stream's own failure (the display server or the sound server refused, an output
// could not be added, the stream broke). The engine passes it on unchanged.
class CaptureStreamError final : public Error {
public:
    explicit CaptureStreamError(std::string description) : description_(std::move(description)) {}
    [[nodiscard]] std::string message() const override { return description_; }

private:
    std::string description_;
};

}  // namespace zentavo::platform
