#pragma once

#include "Foundation/Json/Coding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zentavo::core {

// One running application as a caller names it in a filter recipe; kept exactly as given.
struct CaptureApplicationReference {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::int32_t> processID;

    // Each key written only when present; missing or null keys read as absent.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static CaptureApplicationReference decode(const json::Decoder& decoder);

    friend bool operator==(const CaptureApplicationReference&, const CaptureApplicationReference&) = default;
};

}  // namespace zentavo::core

template <>
struct std::hash<zentavo::core::CaptureApplicationReference> {
    std::size_t operator()(const zentavo::core::CaptureApplicationReference& reference) const noexcept;
};
