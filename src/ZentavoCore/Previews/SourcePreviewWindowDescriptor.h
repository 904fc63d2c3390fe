#pragma once

#include "ZentavoCore/Selection/Geometry.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"

#include <optional>
#include <string>

namespace zentavo::core {

// One entry of the window catalog that the window picker offers.
struct SourcePreviewWindowDescriptor {
    SelectedWindowReference reference;
    std::string title;
    std::string applicationName;
    std::optional<std::string> bundleIdentifier;
    Rect frame;
    bool isActive = false;
    bool isOnScreen = false;

    [[nodiscard]] std::string id() const { return reference.id(); }
    friend bool operator==(const SourcePreviewWindowDescriptor&, const SourcePreviewWindowDescriptor&) = default;
};

}  // namespace zentavo::core
