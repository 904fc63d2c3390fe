#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace zentavo::xdg {

// The user's standard folders, read from the environment at each call so that tests can point
// HOME and XDG_* at temporary folders. A relative XDG_* value is ignored, as the base-directory
// rules require. Absent only when neither the variable nor a home folder is known.

[[nodiscard]] std::optional<std::filesystem::path> homeFolder();
[[nodiscard]] std::optional<std::filesystem::path> configHome();  // XDG_CONFIG_HOME, ~/.config
[[nodiscard]] std::optional<std::filesystem::path> dataHome();    // XDG_DATA_HOME, ~/.local/share
[[nodiscard]] std::optional<std::filesystem::path> cacheHome();   // XDG_CACHE_HOME, ~/.cache

// The folders data files are looked up in, in precedence order: dataHome(), then each absolute
// folder of XDG_DATA_DIRS (/usr/local/share:/usr/share when it is unset or empty). A folder named
// twice is kept at its first place only, so nothing is read twice.
[[nodiscard]] std::vector<std::filesystem::path> dataFolders();

// XDG_VIDEOS_DIR from user-dirs.dirs in the config folder, else ~/Videos.
[[nodiscard]] std::optional<std::filesystem::path> videosFolder();

// TMPDIR when it is an absolute path, else /tmp.
[[nodiscard]] std::filesystem::path temporaryFolder();

}  // namespace zentavo::xdg
