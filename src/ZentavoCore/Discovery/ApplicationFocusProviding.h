#pragma once

#include "Foundation/Concurrency/AsyncStream.h"
#include "ZentavoCore/Discovery/ApplicationFocusEvent.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

#include <optional>

namespace zentavo::core {

// The frontmost application, and a stream of activations, launches and terminations.
class ApplicationFocusProviding {
public:
    virtual ~ApplicationFocusProviding() = default;

    [[nodiscard]] virtual std::optional<TrackedApplication> currentFrontmostApplication() = 0;
    // Each call starts a new, independent subscription.
    [[nodiscard]] virtual AsyncStream<ApplicationFocusEvent> events() = 0;

protected:
    ApplicationFocusProviding() = default;
    ApplicationFocusProviding(const ApplicationFocusProviding&) = default;
    ApplicationFocusProviding& operator=(const ApplicationFocusProviding&) = default;
};

}  // namespace zentavo::core
