#pragma once

#include "ZentavoCore/Discovery/ApplicationActivationPolicySnapshot.h"
#include "ZentavoCore/Discovery/ShareableContent.h"

#include <cstdint>
#include <map>
#include <vector>

namespace zentavo::core {

// The three readings application discovery decides from, so the decisions run against
// substitute readings in tests.
class ApplicationDiscoverySource {
public:
    virtual ~ApplicationDiscoverySource() = default;

    // The activation policy of each running process. A round trip to the display server on X:
    // called off the main actor (the GUI thread), like the readings below.
    [[nodiscard]] virtual std::map<std::int32_t, ApplicationActivationPolicySnapshot> runningApplicationActivationPolicies() = 0;
    // Desktop windows left out, off-screen and minimized ones included. May block briefly and
    // is called off the discovery actor; throws the platform's error when there is no content.
    [[nodiscard]] virtual ShareableContent shareableContent() = 0;
    // On-screen windows without desktop elements, front to back; empty when unavailable.
    [[nodiscard]] virtual std::vector<std::uint32_t> frontToBackOnScreenWindowIDs() = 0;

protected:
    ApplicationDiscoverySource() = default;
    ApplicationDiscoverySource(const ApplicationDiscoverySource&) = default;
    ApplicationDiscoverySource& operator=(const ApplicationDiscoverySource&) = default;
};

}  // namespace zentavo::core
