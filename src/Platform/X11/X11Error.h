#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::platform {

// Failures of the X11 layer. Readers that can return a partial answer do so and log instead;
// this is thrown only where no answer is possible (no server to talk to).
class X11Error final : public Error {
public:
    enum class Kind {
        connectionFailed,  // the X server named by the display could not be reached
        connectionLost,    // the connection broke while it was in use
        extensionMissing,  // the server lacks an extension this operation needs
    };

    X11Error(Kind kind, std::string detail);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const std::string& detail() const noexcept { return detail_; }
    [[nodiscard]] std::string message() const override;

private:
    Kind kind_;
    std::string detail_;
};

}  // namespace zentavo::platform
