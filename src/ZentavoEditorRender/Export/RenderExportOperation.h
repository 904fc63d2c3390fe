#pragma once

#include "ZentavoEditorRender/Assets/RenderAssetSession.h"
#include "ZentavoEditorRender/Assets/RenderDecodeBudget.h"
#include "ZentavoEditorRender/Composition/BuiltRenderComposition.h"
#include "ZentavoEditorRender/Export/FfmpegRenderBackend.h"
#include "ZentavoEditorRender/Export/RenderExportResult.h"
#include "ZentavoEditorRender/Export/RenderExportSettings.h"
#include "ZentavoEditorRender/Export/RenderMemoryBudget.h"
#include "ZentavoEditorRender/RenderPlan/EditorRenderPlan.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zentavo::render {

class RenderMemoryWatch;

// The fixed-quality encodings that stand for the export presets.
enum class RenderExportPreset { highestQuality, hevcHighestQuality, audioM4A };

// Writes one render plan to a file: checks the settings and the output location, builds the
// composition, writes a hidden staging file beside the output, validates it and only then
// publishes it. One operation runs one export; cancel() may come from any thread at any time.
// The export is held to a memory budget: one that needs more fails with
// RenderExportError::memoryBudgetExceeded, its staging file removed and nothing published.
class RenderExportOperation {
public:
    // Reading the export's files is held to `decodeBudget` (RenderDecodeBudget.h): one that
    // takes longer fails with the media layer's error naming the file it was reading.
    explicit RenderExportOperation(RenderMemoryBudget memoryBudget = {}, RenderDecodeBudget decodeBudget = {})
        : memoryBudget_(std::move(memoryBudget)), decodeBudget_(std::move(decodeBudget)) {}
    RenderExportOperation(const RenderExportOperation&) = delete;
    RenderExportOperation& operator=(const RenderExportOperation&) = delete;

    // Blocks until the file is published. Throws CancellationError (never wrapped), a
    // RenderExportError, or the unchanged failure of the resolver or the composition builder.
    // Requesting a stop on `stopToken` has the effect of cancel().
    RenderExportResult exportPlan(const EditorRenderPlan& plan, const RenderAssetResolving& resolver,
                                  const std::filesystem::path& output, const RenderExportSettings& settings,
                                  std::stop_token stopToken = {});

    void cancel();

    // The settings rules, first failure thrown as RenderExportError.
    static void validate(const RenderExportSettings& settings, const EditorRenderPlan& plan);
    // Throws RenderExportError::noCompatibleExportPreset when no preset suits.
    [[nodiscard]] static RenderExportPreset compatiblePreset(const BuiltRenderComposition& built,
                                                             const RenderExportSettings& settings);
    // The encoder settings a preset stands for.
    [[nodiscard]] static RenderVideoEncoding encodingFor(RenderExportPreset preset);
    // ".<name>.zentavo-stage-<UUID>.<extension>" in the output's folder; a new UUID each call.
    // The name part is shortened (then the extension dropped) when the whole would exceed 255
    // bytes, so every output name the folder takes can be staged.
    [[nodiscard]] static std::filesystem::path makeStagedURL(const std::filesystem::path& output);

private:
    RenderExportResult exportWithinBudget(const EditorRenderPlan& plan, const RenderAssetResolving& resolver,
                                          const std::filesystem::path& output, const RenderExportSettings& settings,
                                          std::stop_token stopToken, RenderMemoryWatch& watch);
    void writeStage(const BuiltRenderComposition& built, const std::filesystem::path& staging,
                    const RenderExportSettings& settings, std::stop_token stopToken);

    const RenderMemoryBudget memoryBudget_;
    const RenderDecodeBudget decodeBudget_;
    std::mutex lock_;
    std::shared_ptr<FfmpegRenderBackend> currentSession_;        // guarded by lock_
    std::shared_ptr<FfmpegRenderBackend> currentWriterBackend_;  // guarded by lock_
    std::shared_ptr<RenderAssetSession> currentAssets_;          // guarded by lock_; while exporting
    bool cancellationRequested_ = false;                         // guarded by lock_; never cleared
    bool hasStarted_ = false;                                    // guarded by lock_; never cleared
};

}  // namespace zentavo::render
