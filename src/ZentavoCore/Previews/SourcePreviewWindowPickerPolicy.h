#pragma once

#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"

#include <optional>

namespace zentavo::core {

// Which catalog windows the window picker offers: every on-screen window that can be recorded on
// its own, and the selected window also while it is off screen (minimized, say), so the user
// still sees what is chosen.
struct SourcePreviewWindowPickerPolicy {
    SourcePreviewWindowPickerPolicy() = delete;

    // A single window is recorded as its application's: a window no application names (a
    // classless window of an unknown program, a class no installed entry knows) cannot be.
    [[nodiscard]] static bool canBeRecordedAlone(const SourcePreviewWindowDescriptor& window);

    [[nodiscard]] static bool shouldPresent(const SourcePreviewWindowDescriptor& window,
                                            const std::optional<SelectedWindowReference>& selectedWindow);
};

}  // namespace zentavo::core
