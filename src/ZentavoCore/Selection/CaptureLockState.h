#pragma once

#include <utility>
#include <variant>

#include "ZentavoCore/Selection/CaptureLockTarget.h"

namespace zentavo::core {

// Whether Capture Lock holds a target, is free to, or is not offered at all (no session runs,
// or the session's source mode does not follow anything that could be held).
struct CaptureLockState {
    struct Locked {
        CaptureLockTarget target;
        friend bool operator==(const Locked&, const Locked&) = default;
    };
    struct Unsupported {
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    struct Unlocked {
        friend bool operator==(const Unlocked&, const Unlocked&) = default;
    };

    std::variant<Locked, Unsupported, Unlocked> value;

    [[nodiscard]] static CaptureLockState locked(CaptureLockTarget target) {
        return CaptureLockState{Locked{std::move(target)}};
    }
    [[nodiscard]] static CaptureLockState unsupported() { return CaptureLockState{Unsupported{}}; }
    [[nodiscard]] static CaptureLockState unlocked() { return CaptureLockState{Unlocked{}}; }

    [[nodiscard]] bool isLocked() const { return std::holds_alternative<Locked>(value); }

    friend bool operator==(const CaptureLockState&, const CaptureLockState&) = default;
};

}  // namespace zentavo::core
