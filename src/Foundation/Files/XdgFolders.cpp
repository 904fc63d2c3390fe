/*
 * Works out the user's folders from environment variables, with the home folder as the base for
 * the defaults. The config, data and cache lookups go through underHome, which takes an absolute
 * variable first and only then asks homeFolder. videosFolder reads user-dirs.dirs from the config
 * folder through userDirectory, and dataFolders puts dataHome ahead of the system list. Nothing is
 * cached, and no folder is created or checked for existence, so a returned path may not exist.
 */
#include "Foundation/Files/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::xdg {
namespace {

// An empty variable fails the slash test on its terminating zero, so unset, empty and relative
// values all give nullopt.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> underHome(const char* variable, const char* relative) {
    if (auto value = absoluteVariable(variable)) {
        return value;
    }
    if (auto home = homeFolder()) {
        // The relative part must not begin with a slash: operator/ would then drop the home folder
        // and return that part alone.
        return *home / relative;
    }
    return std::nullopt;
}

// Reads the value of one line such as XDG_VIDEOS_DIR="$HOME/Movies". The file is written by
// xdg-user-dirs-update in this shell-like form; only "$HOME/" prefixes and absolute paths are
// meaningful, and a value equal to the home folder itself means the folder is disabled.
std::optional<std::filesystem::path> userDirectory(const std::filesystem::path& file, std::string_view key,
                                                   const std::filesystem::path& home) {
    std::ifstream stream(file);
    std::string line;
    std::optional<std::filesystem::path> found;
    while (std::getline(stream, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        std::string_view rest(line);
        rest.remove_prefix(start);
        if (rest.substr(0, key.size()) != key) {
            continue;
        }
        rest.remove_prefix(key.size());
        // The equals sign must follow at once, so a longer name that merely starts with the key,
        // such as XDG_VIDEOS_DIR_OLD, is passed over.
        if (rest.empty() || rest.front() != '=') {
            continue;
        }
        rest.remove_prefix(1);
        if (rest.size() < 2 || rest.front() != '"') {
            continue;
        }
        std::string value;
        bool closed = false;
        // Starts at 1, past the opening quote. A backslash adds the next character as it stands,
        // so an escaped quote does not end the value; text after the closing quote is ignored.
        for (std::size_t i = 1; i < rest.size(); ++i) {
            if (rest[i] == '\\' && i + 1 < rest.size()) {
                value += rest[++i];
            } else if (rest[i] == '"') {
                closed = true;
                break;
            } else {
                value += rest[i];
            }
        }
        if (!closed) {
            continue;
        }
        std::filesystem::path resolved;
        if (value == "$HOME") {
            resolved = home;
        } else if (value.rfind("$HOME/", 0) == 0) {
            resolved = home / value.substr(6);
        } else if (!value.empty() && value.front() == '/') {
            resolved = value;
        } else {
            // A value of another form leaves an earlier match in place.
            continue;
        }
        found = resolved;  // the last assignment wins, as when the shell reads the file
    }
    // Appending an empty part gives both paths a trailing slash, so /home/u and /home/u/ compare
    // equal. The nullopt makes videosFolder treat a disabled folder like a missing entry.
    if (found && (*found / "").lexically_normal() == (home / "").lexically_normal()) {
        return std::nullopt;
    }
    return found;
}

}  // namespace

std::optional<std::filesystem::path> homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report; the buffer size is then fixed here.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    // pw_dir points into buffer, and the path copies the text before buffer is destroyed.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return std::filesystem::path(result->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> configHome() {
    return underHome("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> dataHome() {
    return underHome("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> cacheHome() {
    return underHome("XDG_CACHE_HOME", ".cache");
}

std::vector<std::filesystem::path> dataFolders() {
    std::vector<std::filesystem::path> folders;
    const auto add = [&folders](std::filesystem::path folder) {
        // Normalizing first lets the duplicate test below see through spellings: /usr/./share and
        // /usr/share become one entry.
        folder = folder.lexically_normal();
        if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();  // "/usr/share/" is "/usr/share"
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    };
    if (auto home = dataHome()) add(*home);
    const char* value = std::getenv("XDG_DATA_DIRS");
    const std::string_view dirs = value != nullptr && value[0] != '\0' ? value : "/usr/local/share:/usr/share";
    // For "/a:/b" (size 5) start runs 0, 3, 6. The <= admits start equal to the size after a
    // trailing colon, where substr gives an empty part that is skipped.
    for (std::size_t start = 0; start <= dirs.size();) {
        const auto end = std::min(dirs.find(':', start), dirs.size());
        const auto dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') add(std::filesystem::path(dir));  // relative ones are invalid
        start = end + 1;
    }
    return folders;
}

std::optional<std::filesystem::path> videosFolder() {
    // Needed even when XDG_CONFIG_HOME is set, because $HOME inside user-dirs.dirs is expanded
    // with it.
    const auto home = homeFolder();
    if (!home) {
        return std::nullopt;
    }
    if (const auto config = configHome()) {
        if (auto configured = userDirectory(*config / "user-dirs.dirs", "XDG_VIDEOS_DIR", *home)) {
            return configured;
        }
    }
    return *home / "Videos";
}

std::filesystem::path temporaryFolder() {
    if (auto value = absoluteVariable("TMPDIR")) {
        return *value;
    }
    return "/tmp";
}

}  // namespace zentavo::xdg
