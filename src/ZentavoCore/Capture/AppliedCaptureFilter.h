/*
 * A plain value describing an applied capture filter, compared member by member.
 */
#pragma once

#include "ZentavoCore/Capture/CaptureApplicationReference.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace zentavo::core {

// What one successful filter transition applied.
struct AppliedCaptureFilter {
    std::uint64_t generation = 0;
    std::optional<std::uint32_t> displayID;
    std::vector<CaptureApplicationReference> applications;
    std::vector<std::uint32_t> windowIDs;
    // A set, so repeated identifiers collapse and insertion order doesn't affect equality, unlike
    // in the two vectors above.
    std::set<std::int32_t> protectedProcessIdentifiers;

    // The generation counts too: the same filter applied under another generation compares
    // unequal.
    friend bool operator==(const AppliedCaptureFilter&, const AppliedCaptureFilter&) = default;
};

}  // namespace zentavo::core
