#pragma once

#include "Foundation/Files/UniqueFd.h"
#include "ZentavoEditor/Assets/EditorAssetDescriptor.h"
#include "ZentavoEditor/Project/EditorProjectManifest.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <map>
#include <memory>

namespace zentavo::editor {

// Inspects a media file for the Studio workspace: what kind of asset it is and its media
// facts. Throws a zentavo::Error when the file cannot be used.
class StudioMediaProbing {
public:
    virtual ~StudioMediaProbing() = default;
    virtual asio::awaitable<EditorAssetDescriptor> probe(std::filesystem::path file) = 0;
};

// The files behind a project's assets as the workspace holds them when an export starts: the
// path of each file it knows, and the project's own files as opened once beneath the project
// folder. A renderer reads an opened file through its descriptor and never looks its path up
// again; the descriptors stay open for as long as the renderer holds them.
struct StudioAssetFiles {
    std::map<AssetID, std::filesystem::path> paths;
    std::map<AssetID, std::shared_ptr<const UniqueFd>> opened;
};

// Renders a project for export and answers the written file. Cancellation of the calling
// task is honoured cooperatively and ends the render with zentavo::CancellationError.
class StudioRendering {
public:
    virtual ~StudioRendering() = default;
    virtual asio::awaitable<std::filesystem::path> render(EditorProjectManifest project, StudioAssetFiles files,
                                                          std::filesystem::path destination) = 0;
};

}  // namespace zentavo::editor
