#pragma once

#include <cstdint>

namespace zentavo::core {

// How a running process presents itself: with ordinary windows, only with auxiliary ones, or
// not at all.
enum class ApplicationActivationPolicySnapshot { regular, accessory, prohibited, unknown };

// 0, 1 and 2 are the platform's regular, accessory and prohibited; anything else is unknown.
[[nodiscard]] constexpr ApplicationActivationPolicySnapshot activationPolicySnapshot(std::int64_t platformValue) {
    switch (platformValue) {
    case 0: return ApplicationActivationPolicySnapshot::regular;
    case 1: return ApplicationActivationPolicySnapshot::accessory;
    case 2: return ApplicationActivationPolicySnapshot::prohibited;
    default: return ApplicationActivationPolicySnapshot::unknown;
    }
}

}  // namespace zentavo::core
