#pragma once

#include "ZentavoApp/Model/AppModelPlatform.h"

namespace zentavo::app {

// The desktop's dialogs, file manager and trash for the application model: Qt dialogs, the
// freedesktop FileManager1 service (falling back to xdg-open on the folder) and Qt's trash.
[[nodiscard]] AppModelPlatform desktopServices();

// Shows `file` selected in the file manager, or opens its folder; false when neither worked.
bool revealInFileManager(const std::filesystem::path& file);

}  // namespace zentavo::app
