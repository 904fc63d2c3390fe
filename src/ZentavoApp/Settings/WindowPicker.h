#pragma once

#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::app {

// One window the picker offers. Unavailable only for the selected window when it is shown from
// the description remembered at selection time because the catalog no longer has it.
struct WindowPickerItem {
    core::SourcePreviewWindowDescriptor descriptor;
    bool isAvailable = true;

    [[nodiscard]] std::string id() const { return descriptor.id(); }
    friend bool operator==(const WindowPickerItem&, const WindowPickerItem&) = default;
};

// The windows of one application (by the selection's identity), never empty.
struct WindowPickerGroup {
    std::string applicationID;
    std::string applicationName;
    std::vector<WindowPickerItem> items;

    friend bool operator==(const WindowPickerGroup&, const WindowPickerGroup&) = default;
};

// The title a window is listed and sorted under: its trimmed title, or "Untitled <application>
// Window" when it has none.
[[nodiscard]] std::string windowTitle(const core::SourcePreviewWindowDescriptor& window);

struct WindowPickerInput {
    const std::vector<core::SourcePreviewWindowDescriptor>& catalog;  // the store's windows
    const std::optional<core::SelectedWindowReference>& selectedWindow;
    bool selectedWindowInvalidated = false;
    const std::optional<core::SourcePreviewWindowDescriptor>& selectedWindowPresentation;
    std::string_view windowSearch;
};

// The picker's list: on-screen catalog windows and the selected one (shown unavailable from its
// remembered description once the catalog lost it or the model declared it invalid), narrowed
// by the search text (title, application name or bundle identifier; letter case ignored),
// grouped by application. Items by application name, then title (both locale-aware, letter case
// ignored), then id; groups by name, then id.
[[nodiscard]] std::vector<WindowPickerGroup> windowGroups(const WindowPickerInput& input);

}  // namespace zentavo::app
