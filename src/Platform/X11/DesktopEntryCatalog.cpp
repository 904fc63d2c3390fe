#include "Platform/X11/DesktopEntryCatalog.h"

#include "Foundation/Text/TextOperations.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <unordered_set>
#include <system_error>
#include <utility>

namespace zentavo::platform {

namespace {

std::string_view withoutDesktopSuffix(std::string_view id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && asciiLowercased(id.substr(id.size() - suffix.size())) == suffix) id.remove_suffix(suffix.size());
    return id;
}

// Where a program named in an entry lives: an absolute path as it is, a bare name found in PATH,
// both with links resolved; nothing when no such file exists. Each PATH folder's names are read
// once, so a name that is nowhere (most of them, in a large catalog) costs no look at the disk,
// and only a program found is resolved (a look at every folder on its way).
class ProgramsInPath {
public:
    ProgramsInPath() {
        const char* searchPath = std::getenv("PATH");
        const std::string_view dirs = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
        for (std::size_t start = 0; start <= dirs.size();) {
            const auto end = std::min(dirs.find(':', start), dirs.size());
            const auto dir = dirs.substr(start, end - start);
            start = end + 1;
            if (dir.empty() || dir[0] != '/') continue;
            Folder folder{std::filesystem::path(dir), {}, true};
            std::error_code error;
            for (std::filesystem::directory_iterator it(folder.path, error), last; !error && it != last; it.increment(error)) {
                folder.names.insert(it->path().filename().string());
            }
            folder.listed = !error;  // a folder that may be searched but not listed is asked name by name
            folders_.push_back(std::move(folder));
        }
    }

    std::optional<std::string> operator()(const std::string& program) const {
        if (program.empty()) return std::nullopt;
        if (program.find('/') != std::string::npos) {
            if (program[0] != '/') return std::nullopt;  // relative paths are not allowed in entries
            return resolved(program);
        }
        for (const auto& folder : folders_) {
            if (folder.listed && !folder.names.contains(program)) continue;
            if (auto path = resolved(folder.path / program)) return path;
        }
        return std::nullopt;
    }

private:
    struct Folder {
        std::filesystem::path path;
        std::unordered_set<std::string> names;
        bool listed = false;
    };

    static std::optional<std::string> resolved(const std::filesystem::path& file) {
        std::error_code error;
        const auto path = std::filesystem::canonical(file, error);
        if (error || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
        return path.string();
    }

    std::vector<Folder> folders_;
};

}  // namespace

DesktopEntryCatalog::DesktopEntryCatalog() = default;

DesktopEntryCatalog DesktopEntryCatalog::fromEntries(std::vector<DesktopEntry> entries,
                                                     std::function<std::optional<std::string>(const std::string&)> resolveProgram,
                                                     std::vector<std::filesystem::path> leftOut) {
    if (!resolveProgram) resolveProgram = [programs = std::make_shared<const ProgramsInPath>()](const std::string& program) { return (*programs)(program); };
    DesktopEntryCatalog catalog;
    catalog.leftOut_ = std::move(leftOut);

    // Precedence first: the earliest entry of each ID stays. Then the survivors in the order of
    // their IDs, which makes "the first that qualifies" the same whatever order the folders were
    // listed in.
    std::vector<std::pair<std::string, std::size_t>> kept;
    {
        std::unordered_map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto key = asciiLowercased(entries[i].id);
            if (seen.emplace(key, i).second) kept.emplace_back(std::move(key), i);
        }
    }
    std::sort(kept.begin(), kept.end());
    catalog.entries_.reserve(kept.size());
    for (auto& [key, from] : kept) catalog.entries_.push_back(std::move(entries[from]));

    std::unordered_map<std::string, std::optional<std::string>> resolved;  // many entries share a program
    const auto resolve = [&](const std::string& program) -> const std::optional<std::string>& {
        auto found = resolved.find(program);
        if (found == resolved.end()) found = resolved.emplace(program, resolveProgram(program)).first;
        return found->second;
    };
    const auto noteKey = [&catalog](const std::string& key) { catalog.longestKey_ = std::max(catalog.longestKey_, key.size()); };

    for (std::size_t place = 0; place < catalog.entries_.size(); ++place) {
        const DesktopEntry& entry = catalog.entries_[place];
        const std::string& key = kept[place].first;
        catalog.byId_.emplace(key, place);
        noteKey(key);
        if (!entry.startupWmClass.empty()) {
            auto wmClass = asciiLowercased(entry.startupWmClass);
            noteKey(wmClass);
            catalog.byStartupClass_.emplace(std::move(wmClass), place);
        }
        if (const auto dot = key.rfind('.'); dot != std::string::npos && dot + 1 < key.size()) {
            catalog.byLastIdPart_.emplace(key.substr(dot + 1), place);
        }
        std::set<std::string> programs;  // an entry counts once, though TryExec= and Exec= agree
        for (const auto* named : {&entry.tryExec, &entry.program}) {
            if (named->empty()) continue;
            if (const auto& path = resolve(*named)) programs.insert(*path);
        }
        for (const auto& path : programs) catalog.byExecutable_[path].push_back(place);
    }
    return catalog;
}

const DesktopEntry* DesktopEntryCatalog::find(const Index& index, std::string_view foldedKey) const {
    const auto found = index.find(std::string(foldedKey));
    return found == index.end() ? nullptr : &entries_[found->second];
}

const DesktopEntry* DesktopEntryCatalog::entryWithId(std::string_view id) const {
    id = withoutDesktopSuffix(id);
    if (id.empty() || id.size() > longestKey_) return nullptr;
    return find(byId_, asciiLowercased(id));
}

const DesktopEntry* DesktopEntryCatalog::entryForWindowClass(std::string_view instanceName, std::string_view className) const {
    std::vector<std::string> names;
    for (const auto name : {className, instanceName}) {
        if (!name.empty() && name.size() <= longestKey_) names.push_back(asciiLowercased(name));
    }
    for (const auto* index : {&byStartupClass_, &byId_, &byLastIdPart_}) {
        for (const auto& name : names) {
            if (const auto* entry = find(*index, name)) return entry;
        }
    }
    return nullptr;
}

std::vector<const DesktopEntry*> DesktopEntryCatalog::entriesForExecutable(std::string_view executable) const {
    std::vector<const DesktopEntry*> found;
    if (const auto places = byExecutable_.find(std::string(executable)); places != byExecutable_.end()) {
        for (const auto place : places->second) found.push_back(&entries_[place]);
    }
    return found;
}

std::size_t DesktopEntryCatalog::size() const { return entries_.size(); }

}  // namespace zentavo::platform
