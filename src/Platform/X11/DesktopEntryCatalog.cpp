#include "Platform/X11/DesktopEntryCatalog.h"

#include <algorithm>
#include <set>

namespace zentavo::platform {

namespace {

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return lower;
}

}  // namespace

DesktopEntryCatalog DesktopEntryCatalog::fromEntries(std::vector<DesktopEntry> entries,
                                                     std::function<std::optional<std::string>(const std::string&)> resolveProgram) {
    DesktopEntryCatalog catalog;
    for (auto& entry : entries) {
        const std::string key = asciiLower(entry.id);
        if (catalog.byId_.contains(key)) continue;
        catalog.byId_.emplace(key, catalog.entries_.size());
        catalog.entries_.push_back(std::move(entry));
    }
    for (std::size_t i = 0; i < catalog.entries_.size(); ++i) {
        const DesktopEntry& entry = catalog.entries_[i];
        if (!entry.startupWmClass.empty()) catalog.byWmClass_.emplace(asciiLower(entry.startupWmClass), i);
        const std::string key = asciiLower(entry.id);
        if (const auto dot = key.rfind('.'); dot != std::string::npos) catalog.byLastIdPart_.emplace(key.substr(dot + 1), i);
        if (resolveProgram) {
            std::set<std::string> programs;
            for (const auto* named : {&entry.tryExec, &entry.program}) {
                if (named->empty()) continue;
                if (auto path = resolveProgram(*named)) programs.insert(std::move(*path));
            }
            for (const auto& path : programs) catalog.byExecutable_[path].push_back(i);
        }
    }
    return catalog;
}

const DesktopEntry* DesktopEntryCatalog::entryWithId(std::string_view id) const {
    std::string key = asciiLower(id);
    if (key.size() > 8 && key.ends_with(".desktop")) key.resize(key.size() - 8);
    const auto found = byId_.find(key);
    return found == byId_.end() ? nullptr : &entries_[found->second];
}

const DesktopEntry* DesktopEntryCatalog::entryForWindowClass(std::string_view instanceName, std::string_view className) const {
    const std::string wanted[] = {asciiLower(className), asciiLower(instanceName)};
    for (const auto* map : {&byWmClass_, &byId_, &byLastIdPart_}) {
        for (const auto& name : wanted) {
            if (name.empty()) continue;
            if (const auto found = map->find(name); found != map->end()) return &entries_[found->second];
        }
    }
    return nullptr;
}

std::vector<const DesktopEntry*> DesktopEntryCatalog::entriesForExecutable(std::string_view executable) const {
    std::vector<const DesktopEntry*> found;
    if (const auto it = byExecutable_.find(executable); it != byExecutable_.end()) {
        for (const auto index : it->second) found.push_back(&entries_[index]);
    }
    return found;
}

}  // namespace zentavo::platform
