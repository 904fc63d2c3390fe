#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform {

// Finds the file of a named icon the way the freedesktop icon theme rules do: in the chosen
// theme, the themes it inherits from, then hicolor; failing those, a loose file directly in a
// base folder or a fallback folder (/usr/share/pixmaps). Within a theme an exact size match
// wins, then the directory nearest in size. hicolor is always looked in last, also where the
// chain names it earlier, and the bound on the chain's length (16 themes) leaves it out.
//
// Every call reads the disk (index.theme files once per theme, then one existence check per
// candidate), so it belongs on a blocking-work thread, never on the GUI thread. Thread-safe.
class IconThemeLookup {
public:
    // `baseFolders` in precedence order (~/.local/share/icons, $XDG_DATA_DIRS/icons, …).
    IconThemeLookup(std::vector<std::filesystem::path> baseFolders, std::string themeName,
                    std::vector<std::filesystem::path> fallbackFolders);

    // The file for `iconName` at `size` pixels (at `scale`), or nothing. A name that is a path
    // or otherwise could leave the theme folders ("..", "a/b") finds nothing.
    [[nodiscard]] std::optional<std::filesystem::path> find(const std::string& iconName, int size, int scale = 1);

private:
    struct Directory {
        enum class Type { fixed, scalable, threshold };
        std::filesystem::path folder;  // the existing folder this entry stands for, in one base folder
        Type type = Type::threshold;
        int size = 0;
        int scale = 1;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;

        [[nodiscard]] bool matches(int iconSize, int iconScale) const;
        [[nodiscard]] int distance(int iconSize, int iconScale) const;
    };
    struct Theme {
        std::vector<Directory> directories;  // only the ones that exist
        std::vector<std::string> parents;
    };

    // Read on first use; a theme without an index.theme in any base folder is empty.
    const Theme& theme(const std::string& name);
    std::optional<std::filesystem::path> findInTheme(const std::string& themeName, const std::string& iconName,
                                                     int size, int scale, std::vector<std::string>& visited);

    std::vector<std::filesystem::path> baseFolders_;
    std::string themeName_;
    std::vector<std::filesystem::path> fallbackFolders_;
    std::mutex mutex_;
    std::map<std::string, Theme> themes_;
};

}  // namespace zentavo::platform
