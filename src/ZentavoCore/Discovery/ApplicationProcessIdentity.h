#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zentavo::core {

// A running program as far as telling the recorder apart from it goes. Neither field is
// cleaned up: callers pass what the system reported.
struct ApplicationProcessIdentity {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::int32_t> processID;

    // The recorder itself: the running bundle's identifier (the product's own when the bundle
    // reports none) and this process's ID.
    [[nodiscard]] static ApplicationProcessIdentity currentProcess();
    // The same with the bundle identifier given, as a test or a second bundle would.
    [[nodiscard]] static ApplicationProcessIdentity currentProcess(
        std::optional<std::string> mainBundleIdentifier);

    friend bool operator==(const ApplicationProcessIdentity&,
                           const ApplicationProcessIdentity&) = default;
};

}  // namespace zentavo::core
