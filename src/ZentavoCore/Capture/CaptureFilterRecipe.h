#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoCore/Capture/CaptureFilterTarget.h"
#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Selection/DisplayIdentity.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace zentavo::core {

// The platform-independent description of what the visual stream may capture. It is resolved
// against the content that exists when it is applied; two equal recipes describe one filter.
struct CaptureFilterRecipe {
    CaptureFilterTarget target;
    bool includeRecorderWindows = false;
    // The identity the target's display must still have when the recipe is resolved.
    std::optional<DisplayIdentity> expectedDisplayIdentity;
    // Order matters for equality: the caller's list, as given.
    std::vector<ApplicationIdentity> protectedApplications;

    // Only "target" is required: a missing flag reads false, a missing identity absent, a
    // missing list empty. The list is always written.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static CaptureFilterRecipe decode(const json::Decoder& decoder);

    friend bool operator==(const CaptureFilterRecipe&, const CaptureFilterRecipe&) = default;
};

}  // namespace zentavo::core

template <>
struct std::hash<zentavo::core::CaptureFilterRecipe> {
    std::size_t operator()(const zentavo::core::CaptureFilterRecipe& recipe) const noexcept;
};
