/*
 * Answers whether a local path is a folder, without throwing for file system errors.
 */
#include "ZentavoWorkspace/WorkspaceFileManager.h"

#include <system_error>

namespace zentavo::workspace {

std::optional<bool> LocalWorkspaceFileManager::isDirectory(const std::filesystem::path& path) const {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A path that cannot be examined, for example for lack of permission, gives the same nullopt
    // as a missing one.
    if (error || !std::filesystem::exists(status)) return std::nullopt;
    return std::filesystem::is_directory(status);
}

}  // namespace zentavo::workspace
