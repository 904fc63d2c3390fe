#pragma once

#include <algorithm>
#include <cstdint>

namespace zentavo::core {

// Whether a requested application runs, and how many of its catalog windows are on screen.
struct SourcePreviewApplicationState {
    bool isRunning = false;
    std::int64_t visibleWindowCount = 0;  // never negative

    SourcePreviewApplicationState() = default;
    SourcePreviewApplicationState(bool running, std::int64_t windowCount)
        : isRunning(running), visibleWindowCount(std::max<std::int64_t>(windowCount, 0)) {}

    friend bool operator==(const SourcePreviewApplicationState&, const SourcePreviewApplicationState&) = default;
};

}  // namespace zentavo::core
