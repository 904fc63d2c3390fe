#pragma once

#include "ZentavoEditor/Assets/EditorAssetDescriptor.h"
#include "ZentavoEditor/Project/EditorProjectManifest.h"

#include <asio/awaitable.hpp>

#include <filesystem>

namespace zentavo::editor {

// Inspects a media file for the Studio workspace: what kind of asset it is and its media
// facts. Throws a zentavo::Error when the file cannot be used.
class StudioMediaProbing {
public:
    virtual ~StudioMediaProbing() = default;
    virtual asio::awaitable<EditorAssetDescriptor> probe(std::filesystem::path file) = 0;
};

// Renders a project for export and answers the written file. Cancellation of the calling
// task is honoured cooperatively and ends the render with zentavo::CancellationError.
class StudioRendering {
public:
    virtual ~StudioRendering() = default;
    virtual asio::awaitable<std::filesystem::path> render(EditorProjectManifest project, std::filesystem::path destination) = 0;
};

}  // namespace zentavo::editor
