#include "Platform/X11/IconThemeLookup.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Files/KeyFile.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Text/TextOperations.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace zentavo::platform {

namespace {

// hicolor's own index.theme is about 30 KiB with 650 directories; anything far beyond is not a
// theme worth reading.
constexpr std::size_t kMaximumIndexBytes = 1024 * 1024;
constexpr std::size_t kMaximumDirectories = 4096;
// Themes of the user's chain looked in for one icon, the chosen theme included; hicolor, which
// comes last whatever the chain holds, is not one of them.
constexpr std::size_t kMaximumInheritanceDepth = 16;
constexpr std::string_view kFallbackTheme = "hicolor";
constexpr std::string_view kExtensions[] = {".png", ".svg", ".xpm"};

std::vector<std::string> listValue(const std::string& value) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream stream(value);
    while (std::getline(stream, item, ',')) {
        item = trimming(item);
        if (!item.empty()) items.push_back(std::move(item));
    }
    return items;
}

int intValue(const std::map<std::string, std::string>& group, const std::string& key, int fallback) {
    const auto found = group.find(key);
    if (found == group.end()) return fallback;
    int value = 0;
    const auto& text = found->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 65536) return fallback;
    return value;
}

// A theme's name or a directory below it names one folder level at most: nothing that climbs out
// of the base folder or starts at the root.
bool isPlainComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string_view::npos &&
           name.front() != '/';
}

bool isPlainRelativePath(const std::string& path) {
    std::istringstream stream(path);
    std::string part;
    bool any = false;
    while (std::getline(stream, part, '/')) {
        if (!isPlainComponent(part)) return false;
        any = true;
    }
    return any && path.front() != '/';
}

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The groups of an index.theme file, by name, each as its keys; the first value of a key wins.
// Past the directories a theme may have, the file is read no further.
std::map<std::string, std::map<std::string, std::string>> readGroups(const std::filesystem::path& file) {
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readRegularFile(file, kMaximumIndexBytes);
    } catch (const std::exception&) {
        return groups;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    xdg::forEachKeyFileValue(text, [&groups](std::string_view group, std::string_view key, std::string_view value) {
        const auto [entry, added] = groups.try_emplace(std::string(group));
        if (added && groups.size() > kMaximumDirectories + 1) {
            groups.erase(entry);
            return false;
        }
        entry->second.emplace(key, value);
        return true;
    });
    return groups;
}

}  // namespace

bool IconThemeLookup::Directory::matches(int iconSize, int iconScale) const {
    if (scale != iconScale) return false;
    switch (type) {
    case Type::fixed: return size == iconSize;
    case Type::scalable: return minSize <= iconSize && iconSize <= maxSize;
    case Type::threshold: return size - threshold <= iconSize && iconSize <= size + threshold;
    }
    return false;
}

int IconThemeLookup::Directory::distance(int iconSize, int iconScale) const {
    const int wanted = iconSize * iconScale;
    switch (type) {
    case Type::fixed: return std::abs(size * scale - wanted);
    case Type::scalable:
        if (wanted < minSize * scale) return minSize * scale - wanted;
        if (wanted > maxSize * scale) return wanted - maxSize * scale;
        return 0;
    case Type::threshold:
        if (wanted < (size - threshold) * scale) return minSize * scale - wanted;
        if (wanted > (size + threshold) * scale) return wanted - maxSize * scale;
        return 0;
    }
    return INT_MAX;
}

IconThemeLookup::IconThemeLookup(std::vector<std::filesystem::path> baseFolders, std::string themeName,
                                 std::vector<std::filesystem::path> fallbackFolders)
    : baseFolders_(std::move(baseFolders)), themeName_(std::move(themeName)), fallbackFolders_(std::move(fallbackFolders)) {}

const IconThemeLookup::Theme& IconThemeLookup::theme(const std::string& name) {
    if (const auto found = themes_.find(name); found != themes_.end()) return found->second;
    Theme& theme = themes_[name];
    if (!isPlainComponent(name) || name.find('/') != std::string::npos) return theme;
    // The first base folder with the theme's index.theme describes it; its directories are looked
    // for in every base folder, which is how a user adds icons to a system theme.
    std::map<std::string, std::map<std::string, std::string>> groups;
    for (const auto& base : baseFolders_) {
        const auto index = base / name / "index.theme";
        if (!isRegularFile(index)) continue;
        groups = readGroups(index);
        break;
    }
    const auto header = groups.find("Icon Theme");
    if (header == groups.end()) return theme;
    if (const auto inherits = header->second.find("Inherits"); inherits != header->second.end()) {
        theme.parents = listValue(inherits->second);
    }
    // The names in their order, each once, and no more than the directories kept: an index of
    // a megabyte may name some 74,000 directories, and comparing each name with all before it
    // took the first lookup (and every lookup waiting on its lock) most of a minute. A set finds
    // a name seen before, and the list is read no further than the names kept.
    std::vector<std::string> subdirectories;
    TextSet seen;
    for (const char* key : {"Directories", "ScaledDirectories"}) {
        const auto list = header->second.find(key);
        if (list == header->second.end()) continue;
        const std::string_view names = list->second;
        for (std::size_t at = 0; at <= names.size() && subdirectories.size() < kMaximumDirectories;) {
            const std::size_t comma = std::min(names.find(',', at), names.size());
            std::string item = trimming(names.substr(at, comma - at));
            at = comma + 1;
            if (!item.empty() && seen.insert(item).second) subdirectories.push_back(std::move(item));
        }
    }
    for (const auto& subdirectory : subdirectories) {
        if (theme.directories.size() >= kMaximumDirectories) break;
        const auto group = groups.find(subdirectory);
        if (group == groups.end() || !isPlainRelativePath(subdirectory)) continue;
        Directory description;
        description.size = intValue(group->second, "Size", 0);
        if (description.size <= 0) continue;
        description.scale = std::max(1, intValue(group->second, "Scale", 1));
        description.minSize = intValue(group->second, "MinSize", description.size);
        description.maxSize = intValue(group->second, "MaxSize", description.size);
        description.threshold = intValue(group->second, "Threshold", 2);
        const auto type = group->second.find("Type");
        if (type != group->second.end() && type->second == "Fixed") description.type = Directory::Type::fixed;
        if (type != group->second.end() && type->second == "Scalable") description.type = Directory::Type::scalable;
        // Most of a theme's directories exist in no base folder (hicolor names 650); looking once
        // here spares a look per icon and extension later.
        for (const auto& base : baseFolders_) {
            const auto folder = base / name / subdirectory;
            if (!isFolder(folder)) continue;
            Directory existing = description;
            existing.folder = folder;
            theme.directories.push_back(std::move(existing));
        }
    }
    return theme;
}

std::optional<std::filesystem::path> IconThemeLookup::findInTheme(const std::string& themeName, const std::string& iconName,
                                                                  int size, int scale, std::vector<std::string>& visited) {
    if (visited.size() > kMaximumInheritanceDepth ||
        std::find(visited.begin(), visited.end(), themeName) != visited.end()) {
        return std::nullopt;
    }
    // Named in a chain (as most themes do), hicolor waits for its place at the end.
    if (themeName == kFallbackTheme && !visited.empty() && visited.front() != kFallbackTheme) return std::nullopt;
    visited.push_back(themeName);
    const Theme& current = theme(themeName);
    for (const auto& directory : current.directories) {
        if (!directory.matches(size, scale)) continue;
        for (const auto extension : kExtensions) {
            auto file = directory.folder / (iconName + std::string(extension));
            if (isRegularFile(file)) return file;
        }
    }
    std::optional<std::filesystem::path> closest;
    int closestDistance = INT_MAX;
    for (const auto& directory : current.directories) {
        const int distance = directory.distance(size, scale);
        if (distance >= closestDistance) continue;
        for (const auto extension : kExtensions) {
            auto file = directory.folder / (iconName + std::string(extension));
            if (!isRegularFile(file)) continue;
            closest = std::move(file);
            closestDistance = distance;
            break;
        }
    }
    if (closest) return closest;
    for (const auto& parent : current.parents) {
        if (auto found = findInTheme(parent, iconName, size, scale, visited)) return found;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> IconThemeLookup::find(const std::string& iconName, int size, int scale) {
    ScopedBlockingCall blocking("icon theme lookup");
    if (!isPlainComponent(iconName) || iconName.find('/') != std::string::npos || iconName.size() > 255) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!themeName_.empty() && themeName_ != kFallbackTheme) {
        std::vector<std::string> visited;
        if (auto found = findInTheme(themeName_, iconName, size, scale, visited)) return found;
    }
    // Last, and counted apart: however long or broken the user's chain, hicolor is looked in.
    std::vector<std::string> visited;
    if (auto found = findInTheme(std::string(kFallbackTheme), iconName, size, scale, visited)) return found;
    std::vector<std::filesystem::path> loose = baseFolders_;
    loose.insert(loose.end(), fallbackFolders_.begin(), fallbackFolders_.end());
    for (const auto& folder : loose) {
        for (const auto extension : kExtensions) {
            auto file = folder / (iconName + std::string(extension));
            if (isRegularFile(file)) return file;
        }
    }
    return std::nullopt;
}

}  // namespace zentavo::platform
