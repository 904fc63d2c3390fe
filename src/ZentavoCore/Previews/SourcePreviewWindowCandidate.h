#pragma once

#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>
#include <optional>

namespace zentavo::core {

// The view of one window that decides whose screenshot stands for an application.
struct SourcePreviewWindowCandidate {
    std::uint32_t windowID = 0;
    Rect frame;
    std::int64_t layer = 0;
    bool isOnScreen = false;
    bool isActive = false;
    // Position in the on-screen front-to-back order; absent when the window is not in it.
    std::optional<std::int64_t> frontToBackIndex;

    friend bool operator==(const SourcePreviewWindowCandidate&, const SourcePreviewWindowCandidate&) = default;
};

}  // namespace zentavo::core
