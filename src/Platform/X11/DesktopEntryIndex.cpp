#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/DesktopEntryCatalog.h"

#include "Foundation/Error.h"
#include "Foundation/Files/RegularFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <utility>
#include <sstream>
#include <system_error>

namespace zentavo::platform {

namespace {

// Desktop-file IDs and WM_CLASS values are ASCII in practice; this only folds ASCII letters.
std::string asciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

std::optional<std::filesystem::file_time_type> modificationTime(const std::filesystem::path& folder) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(folder, error);
    if (error) return std::nullopt;
    return time;
}

// Where a program named in an entry lives: a path as it is, a bare name found in PATH, both with
// links resolved; nothing when no such file exists.
std::optional<std::string> resolvedProgram(const std::string& program) {
    if (program.empty()) return std::nullopt;
    std::error_code error;
    if (program.find('/') != std::string::npos) {
        if (program[0] != '/') return std::nullopt;  // relative paths are not allowed in entries
        const auto path = std::filesystem::canonical(program, error);
        if (error) return std::nullopt;
        return path.string();
    }
    const char* searchPath = std::getenv("PATH");
    std::istringstream dirs(searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty() || dir[0] != '/') continue;
        const auto path = std::filesystem::canonical(std::filesystem::path(dir) / program, error);
        if (!error && std::filesystem::is_regular_file(path, error)) return path.string();
    }
    return std::nullopt;
}

// A desktop entry is a few kilobytes; anything far larger is not one.
constexpr std::size_t maximumEntryBytes = 1 << 20;

}  // namespace

std::optional<DesktopEntry> DesktopEntryIndex::readEntry(const std::filesystem::path& file, std::string id) {
    std::string text;
    try {
        // Distributions link entries into applications/ (alternatives, flatpak exports); the
        // link is resolved here, and what it names must still be a regular file of bounded size
        // (a FIFO in an entry's place cannot stall the reader).
        const auto bytes = readRegularFile(std::filesystem::canonical(file), maximumEntryBytes);
        text.assign(bytes.begin(), bytes.end());
    } catch (const Error&) {
        return std::nullopt;
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
    std::istringstream stream(text);
    DesktopEntry entry;
    entry.id = std::move(id);
    bool inMainGroup = false;
    bool isApplication = false;
    bool hidden = false;
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        value.erase(0, value.find_first_not_of(' '));
        if (key == "Type") isApplication = value == "Application";
        else if (key == "Name") entry.name = value;
        else if (key == "StartupWMClass") entry.startupWmClass = value;
        else if (key == "Icon") entry.icon = value;
        else if (key == "Exec") entry.program = programOfExec(value);
        else if (key == "TryExec") entry.tryExec = value;
        else if (key == "NoDisplay") entry.noDisplay = value == "true";
        else if (key == "Hidden") hidden = value == "true";
    }
    // Hidden=true means the entry was deleted by the user or the distribution.
    if (!isApplication || hidden) return std::nullopt;
    return entry;
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::filesystem::path> applicationFolders)
    : folders_(std::move(applicationFolders)) {}

std::vector<std::filesystem::path> DesktopEntryIndex::standardFolders() {
    std::vector<std::filesystem::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    } else if (home != nullptr && home[0] == '/') {
        folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream dirs(dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && dir[0] == '/') folders.emplace_back(std::filesystem::path(dir) / "applications");
    }
    return folders;
}

void DesktopEntryIndex::refreshIfChanged() {
    std::vector<std::optional<std::filesystem::file_time_type>> times;
    times.reserve(folders_.size());
    for (const auto& folder : folders_) times.push_back(modificationTime(folder));
    if (scanned_ && times == scannedTimes_) return;
    scannedTimes_ = std::move(times);
    scan();
    scanned_ = true;
}

std::shared_ptr<DesktopEntryIndex> DesktopEntryIndex::shared() {
    static const auto index = std::make_shared<DesktopEntryIndex>(standardFolders());
    return index;
}

std::shared_ptr<const DesktopEntryCatalog> DesktopEntryIndex::current() {
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    if (!catalog_) {
        std::vector<DesktopEntry> entries;
        for (const auto& [key, entry] : byId_) entries.push_back(entry);
        catalog_ = std::make_shared<const DesktopEntryCatalog>(DesktopEntryCatalog::fromEntries(std::move(entries), resolvedProgram));
    }
    return catalog_;
}

void DesktopEntryIndex::scan() {
    catalog_.reset();
    byId_.clear();
    byExecutable_.reset();
    for (const auto& folder : folders_) {
        std::error_code error;
        std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, error);
        for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            const auto& path = it->path();
            if (path.extension() != ".desktop" || !it->is_regular_file(error)) continue;
            // The ID is the entry's place below the folder, not its link's target's.
            std::string id = path.lexically_relative(folder).replace_extension().generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            const std::string key = asciiLower(id);
            if (byId_.contains(key)) continue;
            if (auto entry = readEntry(path, id)) byId_.emplace(key, std::move(*entry));
        }
    }
}

std::optional<DesktopEntry> DesktopEntryIndex::entryWithId(const std::string& id) {
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    std::string key = asciiLower(id);
    if (key.size() > 8 && key.ends_with(".desktop")) key.resize(key.size() - 8);
    if (auto it = byId_.find(key); it != byId_.end()) return it->second;
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::entryForWindowClass(const std::string& instanceName,
                                                                   const std::string& className) {
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    const std::string wanted[] = {asciiLower(className), asciiLower(instanceName)};
    for (const auto& name : wanted) {
        if (name.empty()) continue;
        for (const auto& [key, entry] : byId_) {
            if (!entry.startupWmClass.empty() && asciiLower(entry.startupWmClass) == name) return entry;
        }
    }
    for (const auto& name : wanted) {
        if (name.empty()) continue;
        if (auto it = byId_.find(name); it != byId_.end()) return it->second;
    }
    for (const auto& name : wanted) {
        if (name.empty()) continue;
        for (const auto& [key, entry] : byId_) {
            const auto dot = key.rfind('.');
            if (dot != std::string::npos && key.compare(dot + 1, std::string::npos, name) == 0) return entry;
        }
    }
    return std::nullopt;
}

std::string DesktopEntryIndex::programOfExec(const std::string& exec) {
    // Words are split on spaces; a double-quoted word keeps its spaces and takes \", \`, \$ and
    // \\ as the characters they escape.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char ch = exec[i];
        if (quoted) {
            if (ch == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (ch == '"') {
                quoted = false;
            } else {
                word += ch;
            }
        } else if (ch == '"') {
            quoted = true;
            inWord = true;
        } else if (ch == ' ' || ch == '\t') {
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
            if (words.size() > 64) break;  // only the first few words ever matter
        } else {
            word += ch;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    std::size_t first = 0;
    if (first < words.size() && (words[first] == "env" || words[first] == "/usr/bin/env")) {
        ++first;
        while (first < words.size() && (words[first].find('=') != std::string::npos || words[first].starts_with('-'))) ++first;
    }
    return first < words.size() ? words[first] : std::string();
}

std::vector<DesktopEntry> DesktopEntryIndex::entriesForExecutable(const std::filesystem::path& executable) {
    std::error_code error;
    const auto wanted = std::filesystem::canonical(executable, error);
    if (error) return {};
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    if (!byExecutable_) {
        byExecutable_.emplace();
        for (const auto& [key, entry] : byId_) {
            std::set<std::string> programs;
            for (const auto* named : {&entry.tryExec, &entry.program}) {
                if (auto path = resolvedProgram(*named)) programs.insert(std::move(*path));
            }
            for (const auto& path : programs) (*byExecutable_)[path].push_back(key);
        }
    }
    std::vector<DesktopEntry> entries;
    if (const auto found = byExecutable_->find(wanted.string()); found != byExecutable_->end()) {
        for (const auto& key : found->second) entries.push_back(byId_.at(key));
    }
    return entries;
}

}  // namespace zentavo::platform
