#include "Platform/X11/X11ProcessIdentity.h"

#include "Foundation/Error.h"
#include "Foundation/Files/RegularFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <sstream>

namespace zentavo::platform {

namespace {

// A process's cgroup list is a line per hierarchy; far larger is not one.
constexpr std::size_t maximumCgroupBytes = 64 * 1024;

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

ProcessEvidence processEvidenceOf(const ProcessRecord& record) {
    return {record.processId, applicationScopeIds(record.cgroup), record.executable};
}

}  // namespace zentavo::platform
