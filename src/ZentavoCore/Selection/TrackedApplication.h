/*
 * Holds a snapshot of one application, whose id comes from its identity alone, so snapshots taken
 * at different times can share an id and still compare unequal.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZentavoCore/Selection/ApplicationIdentity.h"

namespace zentavo::core {

// One application as discovery and focus tracking see it now.
struct TrackedApplication {
    ApplicationIdentity identity;
    std::string name;
    std::optional<std::int32_t> processIdentifier;
    bool isRunning = false;
    std::int64_t visibleWindowCount = 0;
    bool isBackgroundOnly = false;
    bool isHelper = false;

    TrackedApplication() = default;
    // A negative window count is raised to 0.
    TrackedApplication(ApplicationIdentity applicationIdentity, std::string applicationName,
                       std::optional<std::int32_t> processID, bool running,
                       std::int64_t windowCount, bool backgroundOnly, bool helper);

    [[nodiscard]] std::string id() const { return identity.id(); }
    // The reference points into this object's identity, so it must not outlive the object.
    [[nodiscard]] const std::optional<std::string>& bundleIdentifier() const {
        return identity.bundleIdentifier;
    }

    // Compares the whole snapshot: a changed window count alone makes two values differ.
    friend bool operator==(const TrackedApplication&, const TrackedApplication&) = default;
};

}  // namespace zentavo::core
