#pragma once

#include "Foundation/Concurrency/Task.h"
#include "Foundation/Files/UniqueFd.h"
#include "Foundation/Time/Date.h"
#include "ZentavoEditor/Project/EditorProjectManifest.h"
#include "ZentavoEditor/Studio/StudioCollaborators.h"
#include "ZentavoEditor/Studio/StudioExportState.h"
#include "ZentavoWorkspace/AtomicWorkspaceDocumentStore.h"
#include "ZentavoWorkspace/WorkspaceFileManager.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform {
class UserDefaults;
}

namespace zentavo::editor {

// The published fields of the Studio workspace, named for observers.
enum class StudioWorkspaceField {
    project,
    projectURL,
    URLsByAssetID,
    selectedItemID,
    selectedAssetID,
    isDirty,
    exportState,
    recentProjectURLs,
    presentedError,
};

// The state of the Studio editing workspace: the open project, where it is stored, the files
// behind its assets, the selection, unsaved changes, the export, recent projects and an error
// to show, with undo and redo as whole-project snapshots. Lives on the main actor: every
// operation is called there and its tasks run on the executor given at construction.
// Observers are told before a published field changes. Releasing the model cancels its export.
class StudioWorkspaceModel {
public:
    using AssetFiles = std::map<AssetID, std::filesystem::path>;
    using OpenedAssetFiles = std::map<AssetID, std::shared_ptr<const UniqueFd>>;
    using Observer = std::function<void(StudioWorkspaceField)>;
    static constexpr std::size_t maximumRecentProjects = 10;
    // The defaults key of the recent projects, most recent first.
    static constexpr const char* recentProjectsKey = "StudioRecentProjectURLs";

    StudioWorkspaceModel(std::shared_ptr<workspace::AtomicWorkspaceDocumentStore> documentStore,
                         std::shared_ptr<StudioMediaProbing> mediaProbe, std::shared_ptr<StudioRendering> renderer,
                         std::shared_ptr<const workspace::WorkspaceFileManager> fileManager, platform::UserDefaults& defaults,
                         std::function<Date()> now, asio::any_io_executor mainExecutor);
    ~StudioWorkspaceModel();
    StudioWorkspaceModel(const StudioWorkspaceModel&) = delete;
    StudioWorkspaceModel& operator=(const StudioWorkspaceModel&) = delete;

    [[nodiscard]] const std::optional<EditorProjectManifest>& project() const { return project_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& projectURL() const { return projectURL_; }
    [[nodiscard]] const AssetFiles& URLsByAssetID() const { return URLsByAssetID_; }
    // The project's own files, opened once beneath its folder when the project was opened: read
    // them through these, never by their paths, which a link put in their place later could
    // lead outside the folder. Regular files only; for as long as the project stays open.
    [[nodiscard]] const OpenedAssetFiles& openedAssetFiles() const { return openedAssetFiles_; }
    [[nodiscard]] const std::optional<TimelineItemID>& selectedItemID() const { return selectedItemID_; }
    [[nodiscard]] const std::optional<AssetID>& selectedAssetID() const { return selectedAssetID_; }
    [[nodiscard]] bool isDirty() const { return isDirty_; }
    [[nodiscard]] const StudioExportState& exportState() const { return exportState_; }
    [[nodiscard]] const std::vector<std::filesystem::path>& recentProjectURLs() const { return recentProjectURLs_; }
    [[nodiscard]] const std::optional<std::string>& presentedError() const { return presentedError_; }

    // Returns an identifier for removeObserver().
    std::size_t addObserver(Observer observer);
    void removeObserver(std::size_t id);

    // A new, unsaved project with an empty timeline; history and selection start afresh.
    void newProject(std::string title, EditorProjectCanvas canvas);
    // Loads a project document; a failure is presented and leaves the open project as it was.
    // Cancelling the calling task ends the reading part-way with CancellationError (nothing is
    // presented, the open project stays).
    asio::awaitable<bool> openProject(std::filesystem::path file);
    // Saves to `file`, or to where the project came from; a failure is presented.
    asio::awaitable<bool> saveProject(std::optional<std::filesystem::path> file = std::nullopt);
    void closeProject();

    // Records one undoable edit: the project becomes `after` with the given asset files.
    // False (and nothing recorded) without an open project or when nothing changes.
    bool commit(std::string label, EditorProjectManifest after, AssetFiles afterURLs);
    // Probes a media file and adds it as an external asset, as one undoable edit.
    asio::awaitable<std::optional<AssetID>> importMedia(std::filesystem::path file);

    [[nodiscard]] std::optional<std::string> undoLabel() const;
    [[nodiscard]] std::optional<std::string> redoLabel() const;
    bool undo();
    bool redo();

    // Selections that name nothing in the project are ignored.
    void selectItem(std::optional<TimelineItemID> id);
    void selectAsset(std::optional<AssetID> id);
    void dismissError();

    // Renders the open project from its asset files as they stand now (the project's own files
    // through the descriptors opened with it); a newer export or a cancellation supersedes a
    // running one.
    void startExport(std::filesystem::path destination);
    void cancelExport();

private:
    struct HistoryEntry {
        std::string label;
        EditorProjectManifest before;
        EditorProjectManifest after;
        AssetFiles beforeURLs;
        AssetFiles afterURLs;
    };

    template <typename T>
    void publish(StudioWorkspaceField field, T& stored, T value);
    void present(std::string message);
    void show(std::optional<EditorProjectManifest> project, AssetFiles urls);
    void resetHistory();
    void rememberRecent(const std::filesystem::path& file);
    void refreshDirty();
    asio::awaitable<void> runExport(std::uint64_t generation, EditorProjectManifest project, StudioAssetFiles files,
                                    std::filesystem::path destination, std::weak_ptr<int> alive);

    // Published.
    std::optional<EditorProjectManifest> project_;
    std::optional<std::filesystem::path> projectURL_;
    AssetFiles URLsByAssetID_;
    OpenedAssetFiles openedAssetFiles_;
    std::optional<TimelineItemID> selectedItemID_;
    std::optional<AssetID> selectedAssetID_;
    bool isDirty_ = false;
    StudioExportState exportState_ = studio_export::Idle{};
    std::vector<std::filesystem::path> recentProjectURLs_;
    std::optional<std::string> presentedError_;

    std::shared_ptr<workspace::AtomicWorkspaceDocumentStore> documentStore_;
    std::shared_ptr<StudioMediaProbing> mediaProbe_;
    std::shared_ptr<StudioRendering> renderer_;
    std::shared_ptr<const workspace::WorkspaceFileManager> fileManager_;
    platform::UserDefaults& defaults_;
    std::function<Date()> now_;
    asio::any_io_executor mainExecutor_;

    std::vector<HistoryEntry> undoHistory_;
    std::vector<HistoryEntry> redoHistory_;
    std::optional<Task<void>> exportTask_;
    std::uint64_t exportGeneration_ = 0;

    // The project as last opened or saved, to tell whether there are unsaved changes.
    std::optional<EditorProjectManifest> savedProject_;
    std::vector<std::pair<std::size_t, Observer>> observers_;
    std::size_t nextObserverID_ = 1;
    // Tasks hold a weak reference, so work resuming after the model is gone touches nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace zentavo::editor
