#pragma once

#include <cstdint>
#include <utility>
#include <variant>

#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

namespace zentavo::core {

// What Capture Lock holds: a whole display while following the pointer, or one window of a
// selected application. Equality compares every field, so any change of the held display or
// application counts as a new target for listeners.
struct CaptureLockTarget {
    struct Display {
        DisplayDescriptor display;
        friend bool operator==(const Display&, const Display&) = default;
    };
    struct Window {
        TrackedApplication application;
        std::uint32_t windowID = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };

    std::variant<Display, Window> value;

    [[nodiscard]] static CaptureLockTarget display(DisplayDescriptor held) {
        return CaptureLockTarget{Display{std::move(held)}};
    }
    [[nodiscard]] static CaptureLockTarget window(TrackedApplication application,
                                                  std::uint32_t windowID) {
        return CaptureLockTarget{Window{std::move(application), windowID}};
    }

    friend bool operator==(const CaptureLockTarget&, const CaptureLockTarget&) = default;
};

}  // namespace zentavo::core
