#pragma once

#include "ZentavoCore/Previews/SourcePreviewWindowCandidate.h"

#include <optional>
#include <vector>

namespace zentavo::core {

// Whose screenshot stands for a whole application: an on-screen window of usable size, normal
// layer first, then the active one, then the one nearest the front, then the largest, then the
// lowest window ID, so the thumbnail does not jump between passes.
struct SourcePreviewRepresentativeWindowPolicy {
    SourcePreviewRepresentativeWindowPolicy() = delete;

    [[nodiscard]] static std::optional<SourcePreviewWindowCandidate> preferred(
        const std::vector<SourcePreviewWindowCandidate>& candidates);
};

}  // namespace zentavo::core
