#pragma once

#include <filesystem>
#include <optional>

namespace zentavo::workspace {

// What the document store asks of the file system before it writes.
class WorkspaceFileManager {
public:
    virtual ~WorkspaceFileManager() = default;
    // Nothing at the path: nullopt; otherwise whether it is a folder (symbolic links followed).
    [[nodiscard]] virtual std::optional<bool> isDirectory(const std::filesystem::path& path) const = 0;
};

// The local file system.
class LocalWorkspaceFileManager final : public WorkspaceFileManager {
public:
    [[nodiscard]] std::optional<bool> isDirectory(const std::filesystem::path& path) const override;
};

}  // namespace zentavo::workspace
