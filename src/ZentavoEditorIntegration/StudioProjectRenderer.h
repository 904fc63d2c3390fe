#pragma once

#include "ZentavoEditor/Studio/StudioCollaborators.h"
#include "ZentavoEditorRender/Assets/RenderAssetSession.h"
#include "ZentavoEditorRender/Export/RenderExportSettings.h"
#include "ZentavoEditorRender/Export/RenderMemoryBudget.h"

namespace zentavo::render {

// Exports a Studio project: the adapter's plan, written by the render export operation on a
// blocking-work thread under a memory budget. The output's extension chooses the container
// (".mov", ".m4a" for sound alone, else MP4); the other settings are the given ones.
class StudioProjectRenderer final : public editor::StudioRendering {
public:
    explicit StudioProjectRenderer(RenderExportSettings settings = {}, RenderMemoryBudget memoryBudget = {});

    // Throws what the adapter or the export throws; CancellationError when the calling task is
    // cancelled.
    asio::awaitable<std::filesystem::path> render(editor::EditorProjectManifest project, editor::StudioAssetFiles files,
                                                  std::filesystem::path destination) override;

    // Where an export of `project` reads each asset: a project file through the descriptor
    // opened beneath the project folder and nowhere else (without one it cannot be resolved:
    // a path looked up now could lead anywhere), any other file at its path.
    [[nodiscard]] static DictionaryRenderAssetResolver resolverFor(const editor::EditorProjectManifest& project,
                                                                   const editor::StudioAssetFiles& files);
    // The settings with the container the output's extension names.
    [[nodiscard]] static RenderExportSettings settingsFor(const std::filesystem::path& destination,
                                                          RenderExportSettings settings);

private:
    const RenderExportSettings settings_;
    const RenderMemoryBudget memoryBudget_;
};

}  // namespace zentavo::render
