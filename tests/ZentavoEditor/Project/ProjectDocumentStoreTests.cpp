/*
 * Checks that a project manifest survives the document store: it is saved, loaded back equal, and
 * refused once its stored text breaks a rule of the model. A second test writes a project of ten
 * thousand items whose identifiers collide when hashed, then opens it once to the end and once
 * with a cancel from another thread. Saving and loading are coroutines driven by a DrivenLoop, so
 * the tests block in runToCompletion for their results. Files live in a temporary folder named
 * after the process, emptied before use and removed at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/RegularFile.h"
#include "Support/CollidingTexts.h"
#include "ZentavoEditor/Project/EditorProjectManifest.h"
#include "ZentavoEditor/Timeline/TimelineFixtures.h"
#include "ZentavoWorkspace/AtomicWorkspaceDocumentStore.h"

namespace zentavo::editor {
namespace {

namespace fs = std::filesystem;
using workspace::AtomicWorkspaceDocumentStore;
using workspace::DocumentURL;
using workspace::WorkspaceDocumentStoreError;

TEST(ProjectDocumentStore, SavesAndLoadsAProjectThroughItsValidation) {
    const fs::path folder = fs::temp_directory_path() / ("zentavo-project-store-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    DrivenLoop loop;
    AtomicWorkspaceDocumentStore store(std::make_shared<workspace::LocalWorkspaceFileManager>());
    const auto url = DocumentURL::fileURL(folder / "Demo.zentavoproj");

    const EditorAsset clip(testing::assetID("clip"), "Clip", asset_origin::ProjectFile{ProjectFileReference("Media/clip.mov")},
                           asset_availability::Available{},
                           asset_descriptor::Video{VideoAssetDescriptor(TimelineTime(5'000'000), PixelSize(1280, 720), 30, true)},
                           std::nullopt);
    // The creation date carries a fraction, .125, which binary floating point holds exactly, so
    // the equality check after loading also shows that parts of a second are kept.
    const EditorProjectManifest project(
        EditorProjectSchemaVersion::current(), ProjectID::validating("demo"), "Demo", Date{1'765'000'000.125}, std::nullopt,
        EditorProjectCanvas(PixelSize(1280, 720), 30, RGBAColor::black), {clip},
        EditorTimeline(1, {testing::track("v", TimelineTrackKind::primaryVideo, {testing::mediaItem("m", 0, 5'000'000, "clip")})}, {}, {}),
        {});

    EXPECT_TRUE(loop.runToCompletion(store.save(project, url)));
    // The second save returns false because the same project is already stored at that URL; true
    // stands for a save that changed the document.
    EXPECT_FALSE(loop.runToCompletion(store.save(project, url)));
    EXPECT_EQ(loop.runToCompletion(store.load<EditorProjectManifest>(url)), project);

    // A stored project whose item reaches past its asset is refused as a whole.
    std::string text;
    {
        const auto bytes = readRegularFile(url.path(), 1 << 26);
        text.assign(bytes.begin(), bytes.end());
    }
    // The search text has to match the encoder's spacing exactly. The assertion stops the test
    // here if the format changes, since inserting at npos would throw instead.
    const auto position = text.find("\"range\" : {");
    ASSERT_NE(position, std::string::npos);
    // The source range ends at 1 + 5000000 = 5000001, one unit past the clip's duration of
    // 5000000, so the JSON stays well formed and the refusal comes from the manifest's own
    // validation.
    text.insert(position, "\"sourceRange\" : {\"start\" : 1, \"duration\" : 5000000},\n");
    writeFileAtomically(url.path(), text);
    try {
        (void)loop.runToCompletion(store.load<EditorProjectManifest>(url));
        ADD_FAILURE() << "an invalid project loaded";
    } catch (const WorkspaceDocumentStoreError& error) {
        EXPECT_TRUE(std::holds_alternative<WorkspaceDocumentStoreError::DecodingFailed>(error.errorCase()));
        EXPECT_EQ(error.message(), "The workspace document at " + url.path().string() + " is invalid: Item m reaches past the end of asset clip.");
    }
    fs::remove_all(folder);
}

// A project whose item identifiers were all made to share one std::hash value (as anyone may write
// them) opens as any project of its size does, and a cancel a moment into its open ends the open
// within a second. The items are made as "item-N" and renamed in the file's text.
TEST(ProjectDocumentStore, OpensAProjectOfCollidingIdentifiersAndEndsItsOpenOnACancel) {
    constexpr int items = 10'000;
    const fs::path folder = fs::temp_directory_path() / ("zentavo-project-colliding-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto url = DocumentURL::fileURL(folder / "Colliding.zentavoproj");
    {
        std::vector<TimelineItem> timeline;
        // Items lie end to end: item i covers i * 1000000 up to (i + 1) * 1000000, so none overlap
        // and the last ends at 10000000000.
        for (int i = 0; i < items; ++i) timeline.push_back(testing::mediaItem("item-" + std::to_string(i), std::int64_t{i} * 1'000'000, 1'000'000, "clip"));
        const EditorAsset clip(testing::assetID("clip"), "Clip", asset_origin::ProjectFile{ProjectFileReference("Media/clip.mov")},
                               asset_availability::Available{},
                               asset_descriptor::Video{VideoAssetDescriptor(TimelineTime(5'000'000), PixelSize(1280, 720), 30, true)},
                               std::nullopt);
        const EditorProjectManifest project(
            EditorProjectSchemaVersion::current(), ProjectID::validating("colliding"), "Colliding", Date{0}, std::nullopt,
            EditorProjectCanvas(PixelSize(1280, 720), 30, RGBAColor::black), {clip},
            EditorTimeline(1, {testing::track("v", TimelineTrackKind::primaryVideo, std::move(timeline))}, {}, {}), {});
        const std::string text = json::encode(project, AtomicWorkspaceDocumentStore::encodingOptions());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anything opens the file.
        std::ofstream(url.path(), std::ios::binary)
            << test::renamingNumbered(text, "item-", test::collidingTexts(items, 128, test::identifierBytes));
    }

    // Opens the project on a fresh loop and store, and returns nullopt if the open was cancelled.
    // With a delay given, it also checks how soon the open ended after the cancel.
    const auto open = [&](std::optional<std::chrono::milliseconds> cancelAfter) {
        DrivenLoop loop;
        AtomicWorkspaceDocumentStore store(std::make_shared<workspace::LocalWorkspaceFileManager>(), loop.executor());
        const auto task = Task<EditorProjectManifest>::spawn(store.load<EditorProjectManifest>(url), loop.executor());
        std::optional<std::chrono::steady_clock::time_point> cancelledAt;
        // Declared after task and cancelledAt, so if some other exception leaves the lambda, the
        // jthread joins before the objects it refers to are destroyed.
        std::jthread canceller;
        if (cancelAfter) {
            canceller = std::jthread([&, delay = *cancelAfter] {
                std::this_thread::sleep_for(delay);
                // The time is taken before the cancel is sent, so the measured span includes the
                // delivery of the cancel.
                cancelledAt = std::chrono::steady_clock::now();
                task.cancel();
            });
        }
        std::optional<EditorProjectManifest> opened;
        try {
            opened = loop.runToCompletion(task.value(), std::chrono::minutes(5));
        } catch (const CancellationError&) {
        }
        const auto ended = std::chrono::steady_clock::now();
        // The join comes before cancelledAt is read, because the other thread writes it without a
        // lock.
        if (canceller.joinable()) canceller.join();
        // An open that finished before the cancel has ended earlier than cancelledAt, and there is
        // then nothing to measure.
        if (cancelledAt && ended > *cancelledAt) EXPECT_LT(ended - *cancelledAt, std::chrono::seconds(1)) << "the open went on after the cancel";
        return opened;
    };

    const auto project = open(std::nullopt);
    ASSERT_TRUE(project.has_value());
    ASSERT_EQ(project->timeline().tracks().size(), 1U);
    EXPECT_EQ(project->timeline().tracks().front().items().size(), static_cast<std::size_t>(items));
    (void)open(std::chrono::milliseconds(30));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace zentavo::editor
