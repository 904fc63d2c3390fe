#include "ZentavoCore/Previews/SourcePreviewWindowPickerPolicy.h"

namespace zentavo::core {

bool SourcePreviewWindowPickerPolicy::shouldPresent(const SourcePreviewWindowDescriptor& window,
                                                    const std::optional<SelectedWindowReference>& selectedWindow) {
    if (window.isOnScreen) return true;
    if (!selectedWindow) return false;
    return window.reference == *selectedWindow;
}

}  // namespace zentavo::core
