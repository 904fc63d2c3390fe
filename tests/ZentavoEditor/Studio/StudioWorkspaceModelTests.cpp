/*
 * Exercises the studio workspace model from creating a project through import, undo, saving,
 * opening and export. The fixture gives the model a real document store in a temporary folder, but
 * a fake probe and renderer, a fixed clock and a DrivenLoop, so asynchronous work advances when a
 * test drives the loop. Models made by one fixture share the same defaults, which is how a second
 * model sees the first one's recent projects. Several tests save a project with one model and open
 * it with another, because asset files are resolved and opened when a project opens.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"
#include "Foundation/Files/AtomicFile.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoEditor/Studio/StudioWorkspaceModel.h"
#include "ZentavoEditor/Timeline/TimelineFixtures.h"

namespace zentavo::editor {
namespace {

namespace fs = std::filesystem;
using Field = StudioWorkspaceField;

class ProbeFailure final : public Error {
public:
    std::string message() const override { return "The file is not a movie."; }
};

// Judges a file by its extension alone and does not touch the disk, so tests can import paths at
// which no file exists.
class FakeProbe final : public StudioMediaProbing {
public:
    asio::awaitable<EditorAssetDescriptor> probe(fs::path file) override {
        if (file.extension() != ".mov") throw ProbeFailure();
        co_return asset_descriptor::Video{VideoAssetDescriptor(TimelineTime(4'000'000), PixelSize(640, 360), 25, false)};
    }
};

// Finishes at once, or waits until cancelled, as the test decides.
class FakeRenderer final : public StudioRendering {
public:
    // Read once when a render starts: changing it later does not wake or hold a render that is
    // already running.
    bool waits = false;
    int renders = 0;
    asio::awaitable<fs::path> render(EditorProjectManifest, StudioAssetFiles, fs::path destination) override {
        ++renders;
        // The hour is far longer than a test runs, so in practice this wait ends through
        // cancellation, which leaves the coroutine before it can return the destination.
        if (waits) co_await zentavo::sleep(std::chrono::hours(1));
        co_return destination;
    }
};

class StudioWorkspaceModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep folders apart when tests run in parallel or a
        // crashed run left one behind.
        folder_ = fs::temp_directory_path() / ("zentavo-studio-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        defaults_ = std::make_unique<platform::UserDefaults>(folder_ / "defaults.json");
        model_ = makeModel();
    }
    void TearDown() override {
        // The model goes first, so that it has let go of its files before the folder is removed.
        model_.reset();
        fs::remove_all(folder_);
    }

    // Builds a model over the fixture's shared defaults, probe, renderer, clock and loop, with a
    // document store of its own. The model is given references into the fixture, so it must not
    // outlive it.
    std::unique_ptr<StudioWorkspaceModel> makeModel() {
        return std::make_unique<StudioWorkspaceModel>(
            std::make_shared<workspace::AtomicWorkspaceDocumentStore>(std::make_shared<workspace::LocalWorkspaceFileManager>()), probe_,
            renderer_, std::make_shared<workspace::LocalWorkspaceFileManager>(), *defaults_, [this] { return clock_; },
            loop_.executor());
    }

    // Returns the project with its timeline replaced by one track holding one item, "clip", that
    // covers 0 to 1000000 of the given asset. That fits within the 4000000 the fake probe reports,
    // and the modification date is left as it was.
    EditorProjectManifest withItem(const EditorProjectManifest& project, const std::string& asset) {
        return project.replacingTimeline(
            EditorTimeline(0, {testing::track("v", TimelineTrackKind::primaryVideo, {testing::mediaItem("clip", 0, 1'000'000, asset)})}, {}, {}),
            project.modifiedAt());
    }

    fs::path folder_;
    DrivenLoop loop_;
    Date clock_{1'765'000'000};
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<FakeProbe> probe_ = std::make_shared<FakeProbe>();
    std::shared_ptr<FakeRenderer> renderer_ = std::make_shared<FakeRenderer>();
    // Declared after the loop, clock and defaults it is built on, so it is destroyed before them
    // even if TearDown has not reset it.
    std::unique_ptr<StudioWorkspaceModel> model_;
    const EditorProjectCanvas canvas_{PixelSize(1920, 1080), 30, RGBAColor::black};
};

// The observer looks at the model from inside the notification. Finding no project there shows
// that observers are told before the new value is in place, so they can still read the old one.
TEST_F(StudioWorkspaceModelTest, ObserversHearBeforeTheChange) {
    std::vector<Field> heard;
    bool projectWasOpenWhenTold = true;
    model_->addObserver([&](Field field) {
        heard.push_back(field);
        if (field == Field::project) projectWasOpenWhenTold = model_->project().has_value();
    });
    model_->newProject("Demo", canvas_);
    EXPECT_FALSE(projectWasOpenWhenTold);
    ASSERT_TRUE(model_->project());
    EXPECT_EQ(model_->project()->createdAt(), clock_);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), Field::project), 1);
    EXPECT_FALSE(model_->isDirty());
}

// Walks the undo history forwards and backwards. Two changes are recorded, the import and the
// added clip, and the assertions follow the labels, the asset files, the selection and the dirty
// flag through both.
TEST_F(StudioWorkspaceModelTest, ImportUndoRedoAndSelection) {
    model_->newProject("Demo", canvas_);
    const auto id = loop_.runToCompletion(model_->importMedia(folder_ / "clip.mov"));
    ASSERT_TRUE(id);
    EXPECT_TRUE(model_->isDirty());
    EXPECT_EQ(model_->undoLabel(), "Import Media");
    EXPECT_EQ(model_->URLsByAssetID().at(*id), folder_ / "clip.mov");
    ASSERT_EQ(model_->project()->assets().size(), 1u);
    EXPECT_EQ(model_->project()->assets()[0].displayName(), "clip.mov");

    EXPECT_TRUE(model_->commit("Add Clip", withItem(*model_->project(), id->rawValue()), model_->URLsByAssetID()));
    // Committing the state that is already current returns false and records no step; otherwise
    // the first undo below would offer to redo "Nothing" instead of "Add Clip".
    EXPECT_FALSE(model_->commit("Nothing", *model_->project(), model_->URLsByAssetID()));
    model_->selectItem(testing::itemID("clip"));
    model_->selectItem(testing::itemID("unknown"));  // ignored
    EXPECT_EQ(model_->selectedItemID(), testing::itemID("clip"));

    EXPECT_TRUE(model_->undo());
    EXPECT_FALSE(model_->selectedItemID());  // the item is gone
    EXPECT_EQ(model_->redoLabel(), "Add Clip");
    // The second undo takes back the import, and the file recorded for the asset goes with it:
    // projects and asset files move through the history together.
    EXPECT_TRUE(model_->undo());
    EXPECT_TRUE(model_->project()->assets().empty());
    EXPECT_TRUE(model_->URLsByAssetID().empty());
    EXPECT_FALSE(model_->isDirty());  // back where it was created
    // The history is used up, so undo reports false and leaves the two redo steps in place.
    EXPECT_FALSE(model_->undo());
    EXPECT_TRUE(model_->redo());
    EXPECT_TRUE(model_->redo());
    EXPECT_EQ(model_->project()->timeline().allItems().size(), 1u);

    // The probe throws for this extension. The import turns that into an empty result and a
    // presented error, and the exception does not reach the caller.
    EXPECT_FALSE(loop_.runToCompletion(model_->importMedia(folder_ / "notes.txt")));
    EXPECT_EQ(model_->presentedError(), "The file is not a movie.");
}

TEST_F(StudioWorkspaceModelTest, SavesOpensAndRemembersProjects) {
    model_->newProject("Demo", canvas_);
    EXPECT_FALSE(loop_.runToCompletion(model_->saveProject()));  // nowhere to save yet
    (void)loop_.runToCompletion(model_->importMedia(folder_ / "clip.mov"));
    const fs::path file = folder_ / "Demo.zentavoproj";
    EXPECT_TRUE(loop_.runToCompletion(model_->saveProject(file)));
    EXPECT_FALSE(model_->isDirty());
    EXPECT_EQ(model_->projectURL(), file);
    // A copy, so later comparisons do not depend on what model_ does next.
    const EditorProjectManifest saved = *model_->project();

    auto second = makeModel();
    // The second model learns of the file through the shared defaults, where the first model's
    // save recorded it.
    EXPECT_EQ(second->recentProjectURLs(), (std::vector<fs::path>{file}));
    EXPECT_TRUE(loop_.runToCompletion(second->openProject(file)));
    EXPECT_EQ(second->project(), saved);
    EXPECT_EQ(second->URLsByAssetID().size(), 1u);  // the external file's last known path

    writeFileAtomically(folder_ / "broken.zentavoproj", std::string("{"));
    EXPECT_FALSE(loop_.runToCompletion(second->openProject(folder_ / "broken.zentavoproj")));
    EXPECT_EQ(second->project(), saved);
    ASSERT_TRUE(second->presentedError());
    // rfind with position 0 can match at the start alone, so this checks a prefix.
    EXPECT_EQ(second->presentedError()->rfind("The workspace document at ", 0), 0u);
    EXPECT_NE(second->presentedError()->find("The given data was not valid JSON at line 1, column 2: "), std::string::npos)
        << *second->presentedError();
    // A failed open does not enter the list of recent projects.
    EXPECT_EQ(second->recentProjectURLs().size(), 1u);
    second->dismissError();
    EXPECT_FALSE(second->presentedError());

    // An open given up on ends without a word and leaves the open project as it was.
    const auto cancelled = Task<bool>::spawn(second->openProject(file), loop_.executor());
    cancelled.cancel();
    // Cancellation comes out as an exception, unlike an open that fails, which returns false and
    // presents an error.
    EXPECT_THROW((void)loop_.runToCompletion(cancelled.value()), CancellationError);
    EXPECT_EQ(second->project(), saved);
    EXPECT_FALSE(second->presentedError());

    EXPECT_FALSE(loop_.runToCompletion(model_->saveProject(folder_ / "missing" / "x.zentavoproj")));
    EXPECT_EQ(model_->presentedError(), "The workspace folder is unavailable: " + (folder_ / "missing").string() + ".");
}

// A project's own files lead only to files inside its folder: a link out of it leads nowhere,
// a link that stays inside leads to its target, and a path hint that is an address is no file.
TEST_F(StudioWorkspaceModelTest, ProjectFilesNeverLeadOutOfTheProjectFolder) {
    const fs::path project = folder_ / "Project";
    fs::create_directories(project / "media");
    fs::create_directories(folder_ / "private");
    writeFileAtomically(project / "media" / "inside.mov", std::string("clip"));
    writeFileAtomically(folder_ / "private" / "secret.mov", std::string("secret"));
    fs::create_symlink(folder_ / "private" / "secret.mov", project / "media" / "absolute.mov");
    // A relative link is resolved from the folder that holds it: from Project/media, two steps up
    // is folder_, and private lies beside Project.
    fs::create_symlink("../../private/secret.mov", project / "media" / "relative.mov");
    // Here the folder on the way is the link, so linked/secret.mov looks like an ordinary path
    // inside the project until it is resolved.
    fs::create_symlink("../private", project / "linked");
    fs::create_symlink("inside.mov", project / "media" / "sibling.mov");

    model_->newProject("Demo", canvas_);
    const VideoAssetDescriptor descriptor(TimelineTime(1'000'000), PixelSize(64, 64), 25, false);
    std::vector<EditorAsset> assets;
    std::map<std::string, AssetID> ids;
    // Adds an asset under a new identifier and remembers it by name, so the checks after opening
    // can look up the result of each case.
    const auto add = [&](const std::string& name, EditorAssetOrigin origin) {
        const AssetID id;
        ids.emplace(name, id);
        assets.emplace_back(id, name, std::move(origin), asset_availability::Available{}, asset_descriptor::Video{descriptor},
                            std::nullopt);
    };
    for (const char* path : {"media/inside.mov", "media/absolute.mov", "media/relative.mov", "linked/secret.mov",
                             "media/sibling.mov", "media/missing.mov"}) {
        add(path, asset_origin::ProjectFile{ProjectFileReference(path)});
    }
    add("web", asset_origin::ExternalFile{{"clip.mp4", "http://127.0.0.1:9/clip.mp4", std::nullopt}});
    add("relative hint", asset_origin::ExternalFile{{"clip.mp4", "clips/clip.mp4", std::nullopt}});
    add("local", asset_origin::ExternalFile{{"clip.mp4", (folder_ / "clip.mp4").string(), std::nullopt}});
    // The commit passes no asset files, so what the opened model finds later comes from resolving
    // the stored references.
    ASSERT_TRUE(model_->commit("Add", model_->project()->replacingAssets(assets, model_->project()->modifiedAt()), {}));
    const fs::path file = project / "Demo.zentavoproj";
    // Saving here makes Project the project folder, against which the relative references are
    // resolved.
    ASSERT_TRUE(loop_.runToCompletion(model_->saveProject(file)));

    auto opened = makeModel();
    ASSERT_TRUE(loop_.runToCompletion(opened->openProject(file)));
    const auto& files = opened->URLsByAssetID();
    // The temporary folder may itself be reached through a link, so the expected path is made
    // canonical before it is compared.
    const fs::path inside = fs::canonical(project / "media" / "inside.mov");
    const auto fileOf = [&](const std::string& name) -> std::optional<fs::path> {
        const auto found = files.find(ids.at(name));
        return found == files.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(fileOf("media/inside.mov"), inside);
    EXPECT_EQ(fileOf("media/sibling.mov"), inside);
    for (const char* name : {"media/absolute.mov", "media/relative.mov", "linked/secret.mov", "media/missing.mov", "web",
                             "relative hint"}) {
        EXPECT_EQ(fileOf(name), std::nullopt) << name;
    }
    // No file exists at this path. An external file's absolute path hint is still kept, whereas
    // the missing project file above gets no entry.
    EXPECT_EQ(fileOf("local"), folder_ / "clip.mp4");
}

// A project's files are opened once, when the project opens: a file, or a folder on its way,
// swapped for a link to somewhere outside afterwards changes nothing that is read.
TEST_F(StudioWorkspaceModelTest, ProjectFilesSwappedForLinksAfterOpeningAreNotReadFromOutside) {
    const fs::path project = folder_ / "Project";
    fs::create_directories(project / "media");
    fs::create_directories(project / "more");
    fs::create_directories(folder_ / "private");
    // The four files have different contents, so the text read back tells which file a descriptor
    // really leads to.
    writeFileAtomically(project / "media" / "file.mov", std::string("file clip"));
    writeFileAtomically(project / "more" / "folder.mov", std::string("folder clip"));
    writeFileAtomically(folder_ / "private" / "secret.mov", std::string("secret"));
    writeFileAtomically(folder_ / "private" / "folder.mov", std::string("secret folder"));

    model_->newProject("Demo", canvas_);
    const VideoAssetDescriptor descriptor(TimelineTime(1'000'000), PixelSize(64, 64), 25, false);
    std::vector<EditorAsset> assets;
    std::map<std::string, AssetID> ids;
    for (const char* path : {"media/file.mov", "more/folder.mov"}) {
        const AssetID id;
        ids.emplace(path, id);
        assets.emplace_back(id, path, asset_origin::ProjectFile{ProjectFileReference(path)}, asset_availability::Available{},
                            asset_descriptor::Video{descriptor}, std::nullopt);
    }
    ASSERT_TRUE(model_->commit("Add", model_->project()->replacingAssets(assets, model_->project()->modifiedAt()), {}));
    const fs::path file = project / "Demo.zentavoproj";
    ASSERT_TRUE(loop_.runToCompletion(model_->saveProject(file)));
    auto opened = makeModel();
    ASSERT_TRUE(loop_.runToCompletion(opened->openProject(file)));

    // Two kinds of swap follow. First the file itself gives way to a link; then its whole folder
    // is moved aside and a link to private takes its name. Since private also holds a folder.mov,
    // looking the path up again would succeed and read "secret folder".
    fs::remove(project / "media" / "file.mov");
    fs::create_symlink(folder_ / "private" / "secret.mov", project / "media" / "file.mov");
    fs::rename(project / "more", project / "more-before");
    fs::create_symlink("../private", project / "more");

    // Reads an asset through the descriptor the model holds, without using its path. An asset with
    // no descriptor gives a marker text that matches neither expected content.
    const auto contents = [&](const std::string& name) {
        const auto found = opened->openedAssetFiles().find(ids.at(name));
        if (found == opened->openedAssetFiles().end()) return std::string("(not opened)");
        std::string text(64, '\0');
        // pread takes its offset as an argument and leaves the descriptor's own position alone, so
        // reading here does not disturb other users of it.
        const ssize_t length = ::pread(found->second->get(), text.data(), text.size(), 0);
        // A failed read returns -1, which becomes length 0 and so an empty text instead of a huge
        // size.
        text.resize(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
        return text;
    };
    EXPECT_EQ(contents("media/file.mov"), "file clip");
    EXPECT_EQ(contents("more/folder.mov"), "folder clip");
    opened->closeProject();
    EXPECT_TRUE(opened->openedAssetFiles().empty());
}

// Every asset that names a file shares one descriptor for it, however many assets name it and
// by whichever path (a hard link, a link that stays inside): a project of a thousand entries
// for one file holds one descriptor, not a thousand.
TEST_F(StudioWorkspaceModelTest, AssetsNamingOneFileShareOneDescriptor) {
    const fs::path project = folder_ / "Project";
    fs::create_directories(project / "media");
    writeFileAtomically(project / "media" / "clip.mov", std::string("clip"));
    writeFileAtomically(project / "media" / "other.mov", std::string("other"));
    // A hard link is a second name for the same file and resolves to no other path, so comparing
    // canonical paths would not reveal that the two are one. The symbolic link below would be
    // found either way.
    fs::create_hard_link(project / "media" / "clip.mov", project / "media" / "hard.mov");
    fs::create_symlink("clip.mov", project / "media" / "soft.mov");

    model_->newProject("Demo", canvas_);
    const VideoAssetDescriptor descriptor(TimelineTime(1'000'000), PixelSize(64, 64), 25, false);
    std::vector<EditorAsset> assets;
    std::vector<AssetID> clipIDs;
    const auto add = [&](const std::string& path) {
        const AssetID id;
        assets.emplace_back(id, path, asset_origin::ProjectFile{ProjectFileReference(path)}, asset_availability::Available{},
                            asset_descriptor::Video{descriptor}, std::nullopt);
        return id;
    };
    // The names take turns: 334 assets name clip.mov, 333 hard.mov and 333 soft.mov.
    for (int i = 0; i < 1000; ++i) clipIDs.push_back(add(i % 3 == 0 ? "media/clip.mov" : i % 3 == 1 ? "media/hard.mov" : "media/soft.mov"));
    const AssetID other = add("media/other.mov");
    ASSERT_TRUE(model_->commit("Add", model_->project()->replacingAssets(assets, model_->project()->modifiedAt()), {}));
    const fs::path file = project / "Demo.zentavoproj";
    ASSERT_TRUE(loop_.runToCompletion(model_->saveProject(file)));

    auto opened = makeModel();
    ASSERT_TRUE(loop_.runToCompletion(opened->openProject(file)));
    const auto& descriptors = opened->openedAssetFiles();
    // The map still has an entry per asset, 1000 for the clip and one for the other file; it is
    // the descriptors behind the entries that are shared.
    ASSERT_EQ(descriptors.size(), 1001u);
    std::set<int> distinct;
    for (const auto& [id, fd] : descriptors) distinct.insert(fd->get());
    // One number for the clip under its three names and one for other.mov.
    EXPECT_EQ(distinct.size(), 2u);
    const auto& shared = descriptors.at(clipIDs.front());
    for (const AssetID& id : clipIDs) EXPECT_EQ(descriptors.at(id), shared);
    EXPECT_NE(descriptors.at(other), shared);
    // Every entry names the file by the path of the one descriptor it is read through.
    for (const AssetID& id : clipIDs) EXPECT_EQ(opened->URLsByAssetID().at(id), opened->URLsByAssetID().at(clipIDs.front()));
}

// Restores the soft descriptor limit a test lowered.
class LoweredOpenFileLimit {
public:
    // Lowers the soft limit and keeps the hard one as read. A process may raise its soft limit up
    // to the hard limit without privileges, so the destructor can put the old value back.
    explicit LoweredOpenFileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would restore the limit a second time, possibly while another object still needs it
    // lowered.
    LoweredOpenFileLimit(const LoweredOpenFileLimit&) = delete;
    LoweredOpenFileLimit& operator=(const LoweredOpenFileLimit&) = delete;

private:
    rlimit saved_{};
};

// A project whose distinct files would leave the process too few descriptors is not opened:
// the error says why, and the open project stays as it was with its files.
TEST_F(StudioWorkspaceModelTest, AProjectNeedingMoreDescriptorsThanTheLimitLeavesIsRefused) {
    const fs::path project = folder_ / "Project";
    fs::create_directories(project / "media");
    model_->newProject("Demo", canvas_);
    const VideoAssetDescriptor descriptor(TimelineTime(1'000'000), PixelSize(64, 64), 25, false);
    std::vector<EditorAsset> assets;
    // The files are distinct, so no descriptor can be shared and the project needs 400 of them.
    for (int i = 0; i < 400; ++i) {
        const std::string path = "media/clip" + std::to_string(i) + ".mov";
        std::ofstream(project / path) << "clip";
        assets.emplace_back(AssetID(), path, asset_origin::ProjectFile{ProjectFileReference(path)}, asset_availability::Available{},
                            asset_descriptor::Video{descriptor}, std::nullopt);
    }
    ASSERT_TRUE(model_->commit("Add", model_->project()->replacingAssets(assets, model_->project()->modifiedAt()), {}));
    const fs::path file = project / "Demo.zentavoproj";
    ASSERT_TRUE(loop_.runToCompletion(model_->saveProject(file)));
    // Opens with descriptors to spare.
    auto opened = makeModel();
    ASSERT_TRUE(loop_.runToCompletion(opened->openProject(file)));
    EXPECT_EQ(opened->openedAssetFiles().size(), 400u);

    // With room for fewer than 400 beside what the process keeps free, it is refused.
    auto refusing = makeModel();
    refusing->newProject("Open", canvas_);
    const auto before = refusing->project();
    {
        // The opened model above is still alive with its 400 descriptors, so a limit of 600 leaves
        // at most 200 for the 400 needed here. The object needs a name: a temporary would restore
        // the limit before the open starts.
        const LoweredOpenFileLimit lowered(600);
        EXPECT_FALSE(loop_.runToCompletion(refusing->openProject(file)));
    }
    EXPECT_EQ(refusing->presentedError(), "Could not open " + file.string() +
                                              ": it needs more files open at once than this system allows a process (600).");
    EXPECT_EQ(refusing->project(), before);
    // The project that was open had not been saved, so it has no URL, and the refused file's URL
    // must not be taken over.
    EXPECT_EQ(refusing->projectURL(), std::nullopt);
    EXPECT_TRUE(refusing->openedAssetFiles().empty());
}

// A stored recent project with an empty path is presented as an error, like any project that
// cannot be opened, and leaves the open project as it was.
TEST_F(StudioWorkspaceModelTest, AnEmptyProjectPathIsPresentedAsAnError) {
    // The list is written straight into the defaults before the model is made, to stand for one
    // that was already stored.
    defaults_->setValue(StudioWorkspaceModel::recentProjectsKey, nlohmann::json::array({""}));
    auto model = makeModel();
    ASSERT_EQ(model->recentProjectURLs(), (std::vector<fs::path>{fs::path()}));
    model->newProject("Demo", canvas_);
    const auto before = model->project();
    EXPECT_FALSE(loop_.runToCompletion(model->openProject(model->recentProjectURLs().front())));
    EXPECT_EQ(model->presentedError(), "Workspace documents must use a local file URL.");
    EXPECT_EQ(model->project(), before);
    // Saving to an empty path is refused with the same message as opening one.
    EXPECT_FALSE(loop_.runToCompletion(model->saveProject(fs::path())));
    EXPECT_EQ(model->presentedError(), "Workspace documents must use a local file URL.");
}

// Follows an export through its states. startExport returns before any rendering is done, so
// Preparing is seen at once and the later states are reached by driving the loop until they
// appear.
TEST_F(StudioWorkspaceModelTest, ExportStatesAndCancellation) {
    model_->newProject("Demo", canvas_);
    model_->startExport(folder_ / "out.mp4");
    EXPECT_EQ(model_->exportState(), StudioExportState(studio_export::Preparing{}));
    EXPECT_TRUE(loop_.runUntil([&] { return std::holds_alternative<studio_export::Completed>(model_->exportState()); }));
    EXPECT_EQ(model_->exportState(), StudioExportState(studio_export::Completed{folder_ / "out.mp4"}));

    renderer_->waits = true;
    model_->startExport(folder_ / "first.mp4");
    EXPECT_TRUE(loop_.runUntil([&] { return std::holds_alternative<studio_export::Rendering>(model_->exportState()); }));
    // A newer export supersedes the first; the first's cancellation is not reported.
    renderer_->waits = false;
    model_->startExport(folder_ / "second.mp4");
    EXPECT_TRUE(loop_.runUntil([&] { return std::holds_alternative<studio_export::Completed>(model_->exportState()); }));
    // Lets the superseded export finish unwinding, so that a late report from it would show up in
    // the state checked next.
    loop_.runUntilIdle();
    EXPECT_EQ(model_->exportState(), StudioExportState(studio_export::Completed{folder_ / "second.mp4"}));

    renderer_->waits = true;
    model_->startExport(folder_ / "third.mp4");
    EXPECT_TRUE(loop_.runUntil([&] { return std::holds_alternative<studio_export::Rendering>(model_->exportState()); }));
    model_->cancelExport();
    // Cancelling is set by the call itself; Cancelled follows once the loop has let the render
    // end.
    EXPECT_EQ(model_->exportState(), StudioExportState(studio_export::Cancelling{}));
    EXPECT_TRUE(loop_.runUntil([&] { return std::holds_alternative<studio_export::Cancelled>(model_->exportState()); }));

    // Releasing the model cancels a running export, which then touches nothing.
    model_->startExport(folder_ / "fourth.mp4");
    // The fifth render after out, first, second, third and now fourth. Waiting for the count
    // ensures the render is under way when the model is released, and it is held there because
    // waits is still true.
    EXPECT_TRUE(loop_.runUntil([&] { return renderer_->renders == 5; }));
    model_.reset();
    // Driving the loop after the release runs what is left of the export, which would reach a
    // destroyed model if it still used it.
    loop_.runUntilIdle();
}

}  // namespace
}  // namespace zentavo::editor
