#pragma once

#include "ZentavoCore/Selection/Geometry.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace zentavo::core {

// One entry of the window catalog that the window picker offers.
struct SourcePreviewWindowDescriptor {
    // The application identity the request named (not one made from the running process), the
    // process and the window.
    SelectedWindowReference reference;
    std::string title;            // trimmed
    std::string applicationName;  // trimmed; the identity's name fallback when blank
    std::optional<std::string> bundleIdentifier;  // trimmed and lower-case
    Rect frame;
    bool isActive = false;
    bool isOnScreen = false;

    // Memberwise, without clean-up.
    SourcePreviewWindowDescriptor() = default;
    // Trims the title and the name (a blank name takes the identity's name fallback) and
    // normalizes the bundle identifier (absent or blank takes the identity's).
    SourcePreviewWindowDescriptor(SelectedWindowReference reference, std::string_view title,
                                  std::string_view applicationName, const std::optional<std::string>& bundleIdentifier,
                                  Rect frame, bool isActive, bool isOnScreen);

    [[nodiscard]] std::string id() const { return reference.id(); }

    friend bool operator==(const SourcePreviewWindowDescriptor&, const SourcePreviewWindowDescriptor&) = default;
};

}  // namespace zentavo::core

template <>
struct std::hash<zentavo::core::SourcePreviewWindowDescriptor> {
    std::size_t operator()(const zentavo::core::SourcePreviewWindowDescriptor& descriptor) const noexcept;
};
