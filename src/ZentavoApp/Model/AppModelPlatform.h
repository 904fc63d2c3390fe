#pragma once

#include "ZentavoCore/Selection/Geometry.h"

#include <QImage>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zentavo::app {

// The desktop services the application model uses: dialogs, the file manager, the trash and
// the process. The application fills them with Qt and freedesktop implementations; tests
// with scripted ones. An empty function means the service is not available.
struct AppModelPlatform {
    // A folder chosen in a dialog with the given title, starting in the given folder.
    std::function<std::optional<std::filesystem::path>(const std::string& title, const std::filesystem::path& start)>
        chooseFolder;
    // A file to save plain text to, with the proposed file name.
    std::function<std::optional<std::filesystem::path>(const std::string& proposedName)> chooseSaveFile;
    // Shows a folder in the file manager; false when nothing could open it.
    std::function<bool(const std::filesystem::path& folder)> openFolder;
    // Opens a file with its default application.
    std::function<bool(const std::filesystem::path& file)> openFile;
    // Moves a file to the user's trash; throws with the reason when it cannot.
    std::function<void(const std::filesystem::path& file)> moveToTrash;
    // Asks the application to quit (as the user would).
    std::function<void()> terminateApplication;
    // The icon of the application with this desktop-entry id (its bundle identifier), if any.
    // It reads the disk: called on a blocking-work thread, never on the GUI thread.
    std::function<std::optional<QImage>(const std::string& bundleIdentifier)> applicationIcon;
    // Whether the system has the tool that resets a remembered permission decision; unset
    // counts as present.
    std::function<bool()> permissionResetToolExists;
    // The identifier the permission reset names this application by.
    std::function<std::optional<std::string>()> bundleIdentifier;
};

}  // namespace zentavo::app
