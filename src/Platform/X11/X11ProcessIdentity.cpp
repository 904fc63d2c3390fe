#include "Platform/X11/X11ProcessIdentity.h"

#include "Foundation/Error.h"
#include "Foundation/Files/RegularFile.h"
#include "Platform/X11/DesktopEntryIndex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <sstream>

namespace zentavo::platform {

namespace {

// A process's cgroup list is a line per hierarchy; far larger is not one.
constexpr std::size_t maximumCgroupBytes = 64 * 1024;
// Deeper process trees than this are not made by launchers.
constexpr int maximumAncestors = 64;

std::string readSmallFile(const std::string& path, std::size_t limit) {
    try {
        const auto bytes = readRegularFile(path, limit);
        return {bytes.begin(), bytes.end()};
    } catch (const Error&) {
        return {};
    }
}

// \xNN as systemd writes characters that may not stand in a unit name.
std::string unescapeUnitName(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16).ptr == text.data() + i + 4) {
            out += static_cast<char>(value);
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}

// The entry an executable names, when it names one: the only entry whose program it is, or among
// several the one named after the executable itself (chromium.desktop for /usr/bin/chromium).
// Several others (one browser behind many web-application entries) say nothing for certain.
std::optional<DesktopEntry> entryOfExecutable(DesktopEntryIndex& entries, const std::string& executable) {
    const std::vector<DesktopEntry> matches = entries.entriesForExecutable(executable);
    if (matches.size() == 1) return matches.front();
    const std::string base = executable.substr(executable.rfind('/') + 1);
    for (const auto& entry : matches) {
        if (entry.id == base) return entry;
    }
    return std::nullopt;
}

X11Application applicationOfEntry(std::int32_t processId, const DesktopEntry& entry) {
    X11Application application;
    application.processId = processId;
    application.bundleIdentifier = entry.id;
    application.name = entry.name.empty() ? entry.id : entry.name;
    return application;
}

}  // namespace

std::optional<ProcessRecord> readProcessRecord(std::int32_t processId) {
    if (processId <= 0) return std::nullopt;
    const std::string folder = "/proc/" + std::to_string(processId);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    const std::string stat = readSmallFile(folder + "/stat", 4096);
    // The name stands in parentheses and may itself hold them: the fields follow the last one.
    const auto close = stat.rfind(')');
    const auto open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos || open > close) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    std::int32_t parent = 0;
    if (!(fields >> state >> parent)) return std::nullopt;

    ProcessRecord record;
    record.processId = processId;
    record.parentId = parent;
    record.userId = info.st_uid;
    record.name = stat.substr(open + 1, close - open - 1);
    std::array<char, 4096> target{};
    const auto length = ::readlink((folder + "/exe").c_str(), target.data(), target.size() - 1);
    if (length > 0) record.executable.assign(target.data(), static_cast<std::size_t>(length));
    // A program replaced while it runs reads as "PATH (deleted)": it is no longer that file.
    if (record.executable.ends_with(" (deleted)")) record.executable.clear();
    record.cgroup = readSmallFile(folder + "/cgroup", maximumCgroupBytes);
    return record;
}

std::vector<std::string> applicationScopeIds(const std::string& cgroup) {
    std::vector<std::string> ids;
    for (const auto& line : splitOn(cgroup, '\n')) {
        // hierarchy-ID:controllers:path; the path may hold colons of its own.
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const auto units = splitOn(line.substr(second + 1), '/');
        // The innermost unit is the one the launcher made for this application.
        for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
            std::string name = *unit;
            if (!name.starts_with("app-")) continue;
            bool scope = false;
            if (name.ends_with(".scope")) {
                scope = true;
                name.resize(name.size() - 6);
            } else if (name.ends_with(".service")) {
                name.resize(name.size() - 8);
                if (const auto at = name.find('@'); at != std::string::npos) name.resize(at);
            } else if (name.ends_with(".slice")) {
                name.resize(name.size() - 6);
            } else {
                continue;
            }
            std::vector<std::string> parts = splitOn(name.substr(4), '-');
            if (scope && !parts.empty()) parts.pop_back();  // the launcher's random part
            // The ID is the last part; a launcher that did not escape the ID's dashes split it,
            // so longer tails follow.
            std::string tail;
            for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
                tail = tail.empty() ? *part : *part + "-" + tail;
                ids.push_back(unescapeUnitName(tail));
            }
            break;
        }
    }
    return ids;
}

X11ProcessNamer::X11ProcessNamer(Records records, DesktopEntryIndex* desktopEntries, WindowNaming windowNaming,
                                 std::set<std::int32_t> boundaries)
    : records_(std::move(records)), desktopEntries_(desktopEntries), windowNaming_(std::move(windowNaming)) {
    for (const auto boundary : boundaries) {
        std::int32_t current = boundary;
        for (int depth = 0; depth < maximumAncestors && current > 1 && session_.insert(current).second; ++depth) {
            const auto record = records_(current);
            if (!record) break;
            current = record->parentId;
        }
    }
}

std::optional<X11Application> X11ProcessNamer::byScopeOrExecutable(const ProcessRecord& record) const {
    if (desktopEntries_ == nullptr) return std::nullopt;
    for (const auto& id : applicationScopeIds(record.cgroup)) {
        if (auto entry = desktopEntries_->entryWithId(id)) return applicationOfEntry(record.processId, *entry);
    }
    if (!record.executable.empty()) {
        if (auto entry = entryOfExecutable(*desktopEntries_, record.executable)) return applicationOfEntry(record.processId, *entry);
    }
    return std::nullopt;
}

std::optional<X11Application> X11ProcessNamer::name(std::int32_t processId) const {
    const auto own = records_(processId);
    if (!own) return std::nullopt;
    if (auto named = byScopeOrExecutable(*own)) return named;

    std::int32_t ancestor = own->parentId;
    for (int depth = 0; depth < maximumAncestors && ancestor > 1 && !session_.contains(ancestor); ++depth) {
        const auto record = records_(ancestor);
        if (!record || record->userId != own->userId) break;
        std::optional<X11Application> named = windowNaming_ ? windowNaming_(ancestor) : std::nullopt;
        // Docks, panels and the desktop launch programs but are no application of their own.
        if (named && named->activationPolicy == X11ActivationPolicy::prohibited) break;
        if (!named) named = byScopeOrExecutable(*record);
        if (named) {
            named->processId = processId;
            return named;
        }
        ancestor = record->parentId;
    }
    return std::nullopt;
}

}  // namespace zentavo::platform
