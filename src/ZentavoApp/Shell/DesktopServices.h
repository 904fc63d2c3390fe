#pragma once

#include "ZentavoApp/Model/AppModelPlatform.h"

namespace zentavo::app {

// The desktop's dialogs, file manager and trash for the application model: Qt dialogs, the
// freedesktop FileManager1 service (falling back to xdg-open on the folder) and Qt's trash.
[[nodiscard]] AppModelPlatform desktopServices();

// Shows `file` selected in the file manager, or opens its folder when no file manager answers.
// Returns at once; the file manager's answer is handled later on this thread's event loop.
void revealInFileManager(const std::filesystem::path& file);

}  // namespace zentavo::app
