#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::platform {

// A failure talking to the sound server; the text names the step and the server's reason.
class AudioError final : public Error {
public:
    explicit AudioError(std::string text) : text_(std::move(text)) {}
    [[nodiscard]] std::string message() const override { return text_; }

private:
    std::string text_;
};

}  // namespace zentavo::platform
