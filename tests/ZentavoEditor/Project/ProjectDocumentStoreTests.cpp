#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/RegularFile.h"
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
    const EditorProjectManifest project(
        EditorProjectSchemaVersion::current(), ProjectID::validating("demo"), "Demo", Date{1'765'000'000.125}, std::nullopt,
        EditorProjectCanvas(PixelSize(1280, 720), 30, RGBAColor::black), {clip},
        EditorTimeline(1, {testing::track("v", TimelineTrackKind::primaryVideo, {testing::mediaItem("m", 0, 5'000'000, "clip")})}, {}, {}),
        {});

    EXPECT_TRUE(loop.runToCompletion(store.save(project, url)));
    EXPECT_FALSE(loop.runToCompletion(store.save(project, url)));
    EXPECT_EQ(loop.runToCompletion(store.load<EditorProjectManifest>(url)), project);

    // A stored project whose item reaches past its asset is refused as a whole.
    std::string text;
    {
        const auto bytes = readRegularFile(url.path(), 1 << 26);
        text.assign(bytes.begin(), bytes.end());
    }
    const auto position = text.find("\"range\" : {");
    ASSERT_NE(position, std::string::npos);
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

}  // namespace
}  // namespace zentavo::editor
