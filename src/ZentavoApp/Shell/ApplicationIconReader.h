#pragma once

#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/IconThemeLookup.h"

#include <QImage>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::app {

// Reads an application's icon from its desktop entry: the entry's Icon= names a theme icon or a
// file. An application without an entry is tried by its identifier as an icon name, which is
// how many programs name their theme icon. Every read waits on the disk, so it runs on a
// blocking-work thread; the image it gives becomes a pixmap on the GUI thread. Thread-safe.
class ApplicationIconReader {
public:
    // The edge of the images it gives: the largest icon the views draw (28 points) at twice
    // the pixels, so a high-density screen gets a sharp one.
    static constexpr int pixels = 64;

    // The installed applications; the icon theme's base folders, its name and the folders of
    // loose icons as IconThemeLookup takes them.
    ApplicationIconReader(std::shared_ptr<platform::DesktopEntryIndex> applications, std::vector<std::filesystem::path> iconFolders,
                          std::string themeName, std::vector<std::filesystem::path> fallbackFolders);

    // Built from the icon theme Qt uses, the XDG folders and the process's desktop-entry index.
    // On the GUI thread: it asks Qt.
    [[nodiscard]] static std::shared_ptr<ApplicationIconReader> forThisDesktop();

    // The icon of the application whose desktop-entry id is `desktopEntryId`, at most `pixels`
    // square with its proportions kept. Nothing when there is none or it cannot be read.
    [[nodiscard]] std::optional<QImage> read(const std::string& desktopEntryId);

private:
    std::shared_ptr<platform::DesktopEntryIndex> applications_;
    platform::IconThemeLookup themes_;
};

// The picture in `file`, at most `edge` pixels square with its proportions kept. A file of more
// than 8 MiB or a raster of more than 4096 pixels a side is not read: icons are small, and a
// file that is not cannot cost the reader more than a bounded amount of memory.
[[nodiscard]] std::optional<QImage> readIconFile(const std::filesystem::path& file, int edge);

}  // namespace zentavo::app
