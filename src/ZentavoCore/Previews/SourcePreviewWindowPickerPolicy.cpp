/*
 * Decides which windows the picker shows from the descriptor and the current selection alone.
 */
#include "ZentavoCore/Previews/SourcePreviewWindowPickerPolicy.h"

namespace zentavo::core {

bool SourcePreviewWindowPickerPolicy::canBeRecordedAlone(const SourcePreviewWindowDescriptor& window) {
    return window.reference.applicationIdentity.bundleIdentifier.has_value();
}

bool SourcePreviewWindowPickerPolicy::shouldPresent(const SourcePreviewWindowDescriptor& window,
                                                    const std::optional<SelectedWindowReference>& selectedWindow) {
    // Comes first, so even the selected window is hidden when its identity has no bundle
    // identifier.
    if (!canBeRecordedAlone(window)) return false;
    if (window.isOnScreen) return true;
    if (!selectedWindow) return false;
    // Reached only for off-screen windows.
    return window.reference == *selectedWindow;
}

}  // namespace zentavo::core
