#pragma once

#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"

#include <optional>

namespace zentavo::core {

// Which catalog windows the window picker offers: every on-screen window, and the selected
// window also while it is off screen (minimized, say), so the user still sees what is chosen.
struct SourcePreviewWindowPickerPolicy {
    SourcePreviewWindowPickerPolicy() = delete;

    [[nodiscard]] static bool shouldPresent(const SourcePreviewWindowDescriptor& window,
                                            const std::optional<SelectedWindowReference>& selectedWindow);
};

}  // namespace zentavo::core
