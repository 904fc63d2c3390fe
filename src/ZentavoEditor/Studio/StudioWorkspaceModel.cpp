#include "ZentavoEditor/Studio/StudioWorkspaceModel.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/OpenBeneath.h"
#include "Foundation/Files/OpenFileLimit.h"
#include "Foundation/Files/RegularFile.h"
#include "Platform/System/UserDefaults.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <utility>

namespace zentavo::editor {
namespace {

// A project-file asset, proved to lie inside the project's folder: it is opened once beneath
// the folder's descriptor (a link is followed only while it stays inside), and named by the path
// the system gives for what was opened. Readers read the descriptor, so nothing put in the
// file's place later is read.
struct FileBeneath {
    std::filesystem::path path;
    std::shared_ptr<const UniqueFd> fd;
};

// Descriptors the process keeps for everything but a project's files: the display, the sound
// server, an export's output and its encoder, a probe child's pipes.
constexpr std::uint64_t descriptorsKeptFree = 256;

// Nothing when the file is missing, unreadable, no regular file or leads out of the folder.
// Throws OpenFileLimitError when the process has no descriptor left to open it with.
std::optional<FileBeneath> fileBeneath(int folderFd, const std::filesystem::path& folder,
                                       const std::string& relativePath, const std::filesystem::path& projectFile) {
    // Non-blocking: a FIFO in the folder cannot stall opening the project.
    BeneathOpen opened = openBeneath(folderFd, folder, relativePath, O_RDONLY | O_NONBLOCK);
    if (!opened.fd && (opened.error == EMFILE || opened.error == ENFILE)) {
        throw OpenFileLimitError(projectFile, openFileLimit());
    }
    if (opened.escapes || !opened.fd) return std::nullopt;
    std::array<char, PATH_MAX> resolved{};
    const std::string link = "/proc/self/fd/" + std::to_string(opened.fd.get());
    const ssize_t length = ::readlink(link.c_str(), resolved.data(), resolved.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= resolved.size()) return std::nullopt;
    std::filesystem::path path(std::string(resolved.data(), static_cast<std::size_t>(length)));
    if (!path.is_absolute()) return std::nullopt;
    try {
        auto fd = std::make_shared<const UniqueFd>(acceptRegularFile(std::move(opened.fd), path));
        return FileBeneath{std::move(path), std::move(fd)};
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// The files a project's own references lead to: project files inside the project's folder
// (never outside it), external files at their last known path when that is a local absolute
// path. A path hint is only a hint: anything else (an address such as "http://…", a relative
// path) leads to no file. Project files are also kept open in `opened`: one descriptor per
// file (device and inode), shared by every asset that names it, however it is named. Throws
// OpenFileLimitError when the project's distinct files would leave the process too few
// descriptors, and CancellationError once `task` is cancelled (a project of many entries opens
// many files).
StudioWorkspaceModel::AssetFiles assetFiles(const EditorProjectManifest& project, const std::filesystem::path& projectFile,
                                            StudioWorkspaceModel::OpenedAssetFiles& opened, const TaskContext* task) {
    StudioWorkspaceModel::AssetFiles files;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(projectFile.parent_path(), error);
    const UniqueFd folderFd(error ? -1 : ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::uint64_t limit = openFileLimit();
    const std::uint64_t room = limit > descriptorsKeptFree ? limit - descriptorsKeptFree : 0;
    std::map<std::pair<dev_t, ino_t>, FileBeneath> distinct;
    for (const EditorAsset& asset : project.assets()) {
        if (task != nullptr && task->isCancelled()) throw CancellationError();
        if (const auto* inside = std::get_if<asset_origin::ProjectFile>(&asset.origin())) {
            if (!folderFd) continue;
            auto file = fileBeneath(folderFd.get(), folder, inside->reference.relativePath(), projectFile);
            struct stat status {};
            if (!file || ::fstat(file->fd->get(), &status) != 0) continue;
            auto [found, added] = distinct.try_emplace({status.st_dev, status.st_ino}, std::move(*file));
            // A second descriptor for a file open already is closed here, before the next is opened.
            if (added && distinct.size() > room) throw OpenFileLimitError(projectFile, limit);
            files.emplace(asset.id(), found->second.path);
            opened.emplace(asset.id(), found->second.fd);
        } else if (const auto* outside = std::get_if<asset_origin::ExternalFile>(&asset.origin())) {
            const auto& hint = outside->reference.portablePathHint;
            if (hint && !hint->empty() && hint->front() == '/' && hint->find('\0') == std::string::npos) {
                files.emplace(asset.id(), *hint);
            }
        }
    }
    return files;
}

}  // namespace

StudioWorkspaceModel::StudioWorkspaceModel(std::shared_ptr<workspace::AtomicWorkspaceDocumentStore> documentStore,
                                           std::shared_ptr<StudioMediaProbing> mediaProbe, std::shared_ptr<StudioRendering> renderer,
                                           std::shared_ptr<const workspace::WorkspaceFileManager> fileManager,
                                           platform::UserDefaults& defaults, std::function<Date()> now, asio::any_io_executor mainExecutor)
    : documentStore_(std::move(documentStore)),
      mediaProbe_(std::move(mediaProbe)),
      renderer_(std::move(renderer)),
      fileManager_(std::move(fileManager)),
      defaults_(defaults),
      now_(std::move(now)),
      mainExecutor_(std::move(mainExecutor)) {
    if (const auto stored = defaults_.value(recentProjectsKey); stored && stored->is_array()) {
        for (const auto& entry : *stored) {
            if (entry.is_string()) recentProjectURLs_.emplace_back(entry.get<std::string>());
        }
    }
}

StudioWorkspaceModel::~StudioWorkspaceModel() {
    if (exportTask_) exportTask_->cancel();
}

template <typename T>
void StudioWorkspaceModel::publish(StudioWorkspaceField field, T& stored, T value) {
    // Observers may call back into the model, so they work on a copy of the list.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) observer(field);
    stored = std::move(value);
}

std::size_t StudioWorkspaceModel::addObserver(Observer observer) {
    observers_.emplace_back(nextObserverID_, std::move(observer));
    return nextObserverID_++;
}

void StudioWorkspaceModel::removeObserver(std::size_t id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void StudioWorkspaceModel::present(std::string message) {
    publish(StudioWorkspaceField::presentedError, presentedError_, std::optional<std::string>(std::move(message)));
}

void StudioWorkspaceModel::dismissError() {
    publish(StudioWorkspaceField::presentedError, presentedError_, std::optional<std::string>());
}

void StudioWorkspaceModel::show(std::optional<EditorProjectManifest> project, AssetFiles urls) {
    publish(StudioWorkspaceField::project, project_, std::move(project));
    publish(StudioWorkspaceField::URLsByAssetID, URLsByAssetID_, std::move(urls));
    // A selection must name something the project still has.
    if (selectedItemID_ && (!project_ || !project_->timeline().item(*selectedItemID_))) {
        publish(StudioWorkspaceField::selectedItemID, selectedItemID_, std::optional<TimelineItemID>());
    }
    if (selectedAssetID_ && (!project_ || std::none_of(project_->assets().begin(), project_->assets().end(),
                                                       [&](const EditorAsset& a) { return a.id() == *selectedAssetID_; }))) {
        publish(StudioWorkspaceField::selectedAssetID, selectedAssetID_, std::optional<AssetID>());
    }
    refreshDirty();
}

void StudioWorkspaceModel::refreshDirty() {
    const bool dirty = project_.has_value() && project_ != savedProject_;
    if (dirty != isDirty_) publish(StudioWorkspaceField::isDirty, isDirty_, dirty);
}

void StudioWorkspaceModel::resetHistory() {
    undoHistory_.clear();
    redoHistory_.clear();
}

void StudioWorkspaceModel::rememberRecent(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> recent = recentProjectURLs_;
    std::erase(recent, file);
    recent.insert(recent.begin(), file);
    if (recent.size() > maximumRecentProjects) recent.resize(maximumRecentProjects);
    nlohmann::json stored = nlohmann::json::array();
    for (const auto& path : recent) stored.push_back(path.string());
    defaults_.setValue(recentProjectsKey, std::move(stored));
    publish(StudioWorkspaceField::recentProjectURLs, recentProjectURLs_, std::move(recent));
}

void StudioWorkspaceModel::newProject(std::string title, EditorProjectCanvas canvas) {
    const Date created = now_();
    EditorProjectManifest project(EditorProjectSchemaVersion::current(), ProjectID(), std::move(title), created, std::nullopt,
                                  std::move(canvas), {}, EditorTimeline::empty(), {});
    resetHistory();
    savedProject_ = project;
    openedAssetFiles_.clear();
    publish(StudioWorkspaceField::projectURL, projectURL_, std::optional<std::filesystem::path>());
    show(std::move(project), {});
}

asio::awaitable<bool> StudioWorkspaceModel::openProject(std::filesystem::path file) {
    try {
        const auto url = workspace::DocumentURL::fileURL(file);
        EditorProjectManifest project = co_await documentStore_->load<EditorProjectManifest>(url);
        const std::shared_ptr<TaskContext> task = co_await currentTaskContext();
        // The files first: a project whose files cannot be opened leaves the open one as it was.
        OpenedAssetFiles opened;
        AssetFiles files = assetFiles(project, url.path(), opened, task.get());
        resetHistory();
        savedProject_ = project;
        openedAssetFiles_ = std::move(opened);
        publish(StudioWorkspaceField::projectURL, projectURL_, std::optional<std::filesystem::path>(url.path()));
        show(std::move(project), std::move(files));
        rememberRecent(url.path());
        co_return true;
    } catch (const CancellationError&) {
        // Given up on by the user: the open project stays as it was and nothing is presented.
        throw;
    } catch (const Error& error) {
        present(error.message());
    } catch (const std::exception& error) {
        present(error.what());
    }
    co_return false;
}

asio::awaitable<bool> StudioWorkspaceModel::saveProject(std::optional<std::filesystem::path> file) {
    if (!project_) co_return false;
    const std::optional<std::filesystem::path> destination = file ? file : projectURL_;
    if (!destination) co_return false;
    const auto url = workspace::DocumentURL::fileURL(*destination);
    const EditorProjectManifest saved = *project_;
    try {
        (void)co_await documentStore_->save(saved, url);
    } catch (const Error& error) {
        present(error.message());
        co_return false;
    }
    savedProject_ = saved;
    publish(StudioWorkspaceField::projectURL, projectURL_, std::optional<std::filesystem::path>(url.path()));
    refreshDirty();
    rememberRecent(url.path());
    co_return true;
}

void StudioWorkspaceModel::closeProject() {
    cancelExport();
    resetHistory();
    savedProject_.reset();
    openedAssetFiles_.clear();
    publish(StudioWorkspaceField::projectURL, projectURL_, std::optional<std::filesystem::path>());
    show(std::nullopt, {});
}

bool StudioWorkspaceModel::commit(std::string label, EditorProjectManifest after, AssetFiles afterURLs) {
    if (!project_ || (after == *project_ && afterURLs == URLsByAssetID_)) return false;
    undoHistory_.push_back({std::move(label), *project_, after, URLsByAssetID_, afterURLs});
    redoHistory_.clear();
    show(std::move(after), std::move(afterURLs));
    return true;
}

asio::awaitable<std::optional<AssetID>> StudioWorkspaceModel::importMedia(std::filesystem::path file) {
    if (!project_) co_return std::nullopt;
    try {
        const auto probe = mediaProbe_;
        EditorAssetDescriptor descriptor = co_await probe->probe(file);
        if (!project_) co_return std::nullopt;  // closed while probing
        const AssetID id;
        std::vector<EditorAsset> assets = project_->assets();
        assets.emplace_back(id, file.filename().string(),
                            asset_origin::ExternalFile{{file.filename().string(), file.string(), std::nullopt}},
                            asset_availability::Available{}, std::move(descriptor), std::nullopt);
        EditorProjectManifest after = project_->replacingAssets(std::move(assets), std::max(now_(), project_->modifiedAt()));
        AssetFiles urls = URLsByAssetID_;
        urls.emplace(id, file);
        commit("Import Media", std::move(after), std::move(urls));
        co_return id;
    } catch (const Error& error) {
        present(error.message());
    }
    co_return std::nullopt;
}

std::optional<std::string> StudioWorkspaceModel::undoLabel() const {
    if (undoHistory_.empty()) return std::nullopt;
    return undoHistory_.back().label;
}

std::optional<std::string> StudioWorkspaceModel::redoLabel() const {
    if (redoHistory_.empty()) return std::nullopt;
    return redoHistory_.back().label;
}

bool StudioWorkspaceModel::undo() {
    if (undoHistory_.empty()) return false;
    HistoryEntry entry = std::move(undoHistory_.back());
    undoHistory_.pop_back();
    EditorProjectManifest before = entry.before;
    AssetFiles beforeURLs = entry.beforeURLs;
    redoHistory_.push_back(std::move(entry));
    show(std::move(before), std::move(beforeURLs));
    return true;
}

bool StudioWorkspaceModel::redo() {
    if (redoHistory_.empty()) return false;
    HistoryEntry entry = std::move(redoHistory_.back());
    redoHistory_.pop_back();
    EditorProjectManifest after = entry.after;
    AssetFiles afterURLs = entry.afterURLs;
    undoHistory_.push_back(std::move(entry));
    show(std::move(after), std::move(afterURLs));
    return true;
}

void StudioWorkspaceModel::selectItem(std::optional<TimelineItemID> id) {
    if (id && (!project_ || !project_->timeline().item(*id))) return;
    publish(StudioWorkspaceField::selectedItemID, selectedItemID_, std::move(id));
}

void StudioWorkspaceModel::selectAsset(std::optional<AssetID> id) {
    if (id && (!project_ || std::none_of(project_->assets().begin(), project_->assets().end(),
                                         [&](const EditorAsset& a) { return a.id() == *id; }))) {
        return;
    }
    publish(StudioWorkspaceField::selectedAssetID, selectedAssetID_, std::move(id));
}

void StudioWorkspaceModel::startExport(std::filesystem::path destination) {
    if (!project_) return;
    if (exportTask_) exportTask_->cancel();
    const std::uint64_t generation = ++exportGeneration_;
    publish(StudioWorkspaceField::exportState, exportState_, StudioExportState(studio_export::Preparing{}));
    auto body = [this, generation, project = *project_, files = StudioAssetFiles{URLsByAssetID_, openedAssetFiles_},
                 destination = std::move(destination),
                 alive = std::weak_ptr<int>(alive_)]() { return runExport(generation, project, files, destination, alive); };
    exportTask_ = Task<void>::spawn(std::move(body), mainExecutor_);
}

void StudioWorkspaceModel::cancelExport() {
    if (!exportTask_ || exportTask_->isFinished()) return;
    publish(StudioWorkspaceField::exportState, exportState_, StudioExportState(studio_export::Cancelling{}));
    exportTask_->cancel();
}

asio::awaitable<void> StudioWorkspaceModel::runExport(std::uint64_t generation, EditorProjectManifest project,
                                                      StudioAssetFiles files, std::filesystem::path destination,
                                                      std::weak_ptr<int> alive) {
    // Each wait may outlive the model or be overtaken by a newer export: check both after it.
    const auto current = [&] { return !alive.expired() && generation == exportGeneration_; };
    if (!current()) co_return;
    StudioExportState outcome = studio_export::Idle{};
    try {
        publish(StudioWorkspaceField::exportState, exportState_, StudioExportState(studio_export::Rendering{}));
        const auto renderer = renderer_;
        std::filesystem::path written = co_await renderer->render(std::move(project), std::move(files), std::move(destination));
        outcome = studio_export::Completed{std::move(written)};
    } catch (const CancellationError&) {
        outcome = studio_export::Cancelled{};
    } catch (const Error& error) {
        outcome = studio_export::Failed{error.message()};
    } catch (const std::exception& error) {
        outcome = studio_export::Failed{error.what()};
    }
    if (current()) publish(StudioWorkspaceField::exportState, exportState_, std::move(outcome));
}

}  // namespace zentavo::editor
