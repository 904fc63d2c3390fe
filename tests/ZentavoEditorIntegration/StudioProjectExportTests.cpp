/*
 * Checks that projects built from the editor's own types export to real media files with the right
 * picture and sound. One path turns a hand-made manifest into a render plan, resolves its assets
 * through a dictionary, exports it and decodes the result. The other hands a manifest to the
 * Studio renderer, directly or through the workspace model, and drives that asynchronous work on a
 * loop owned by the test. Source clips are flat colours and sine tones made with FFmpeg, so single
 * pixels and loudness windows are enough to tell which layer was drawn or heard.
 */
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoEditor/Studio/StudioWorkspaceModel.h"
#include "ZentavoEditor/Timeline/TimelineFixtures.h"
#include "ZentavoEditorIntegration/EditorRenderPlanAdapter.h"
#include "ZentavoEditorIntegration/StudioProjectRenderer.h"
#include "ZentavoEditorRender/Export/RenderExportOperation.h"
#include "ZentavoEditorRender/Media/RenderMediaFixtures.h"

#include <gtest/gtest.h>

namespace zentavo::render {

namespace studio_project_export_tests {
namespace {

using namespace editor;
using namespace editor::testing;
using render::testing::DecodedFrame;
using render::testing::Rgb;
constexpr std::int64_t second = TimelineTime::ticksPerSecond;

// The origin is inline and carries no path, so a file for such an asset has to come from the
// resolver, whose keys must equal the id given here.
EditorAsset asset(const std::string& id, EditorAssetDescriptor descriptor) {
    return EditorAsset(assetID(id), id, asset_origin::Inline{}, asset_availability::Available{}, std::move(descriptor),
                       std::nullopt);
}

// Converts seconds to ticks by truncating, so at(0.5, 1) places the value 1 at half of
// ticksPerSecond.
Keyframe<double> at(double seconds, double value) {
    return Keyframe<double>(TimelineTime(static_cast<std::int64_t>(seconds * second)), value);
}

// A Studio project made through the editor's own types: a clip with its sound fading in, a
// picture-in-picture sliding left and fading out on an overlay track, a caption with its own
// style and a tone fading out on an audio track.
EditorProjectManifest studioProject() {
    VisualLayerProperties clipLayer;
    // The fade covers the first half second, which leaves 0 to 0.05 s nearly silent and 0.6 to 0.9
    // s at full volume. The loudness windows in the export test depend on these times.
    clipLayer.animation.volume = KeyframeTrack<double>(0, {at(0, 0), at(0.5, 1)});
    const TimelineItem clip(itemID("clip"), span(0, 2 * second), std::nullopt,
                            item_content::Media{{assetID("clip"), true, clipLayer}}, std::nullopt);

    // At scale 0.5 the inset covers 160x90 of the 320x180 canvas, and its position is its centre
    // as a fraction of the canvas. It starts centred at (240, 45), spanning x 160 to 320, and ends
    // centred at (80, 45). The pixel checks in the export test are computed from this path, so
    // changing either end means recomputing them.
    VisualLayerProperties insetLayer;
    LayerTransform start;
    start.position = {0.75, 0.25};
    start.scale = {0.5, 0.5};
    LayerTransform end = start;
    end.position = {0.25, 0.25};
    insetLayer.animation.transform = KeyframeTrack<LayerTransform>(
        start, {Keyframe<LayerTransform>(TimelineTime(0), start), Keyframe<LayerTransform>(TimelineTime(2 * second), end)});
    // Opacity holds at 1 for the first second and then falls to 0 at 2 s, so it is one half at 1.5
    // s, where the export test samples the blend.
    insetLayer.animation.opacity = KeyframeTrack<double>(1, {at(0, 1), at(1, 1), at(2, 0)});
    const TimelineItem inset(itemID("inset"), span(0, 2 * second), std::nullopt,
                             item_content::Overlay{{assetID("inset"), insetLayer}}, std::nullopt);

    // The opaque green background gives the test a flat colour to sample in the caption band,
    // without depending on how the glyphs are drawn.
    const TimelineItem caption(itemID("caption"), span(0, 2 * second), std::nullopt,
                               item_content::Caption{{assetID("captions"),
                                                      TextStyle{"system-ui", 14, RGBAColor::white,
                                                                RGBAColor{0, 1, 0, 1}, TextAlignment::center}}},
                               std::nullopt);
    const TimelineItem tone = audioItem("tone", second, second, "tone", 0.5,
                                        KeyframeTrack<double>(1, {at(0, 1), at(0.5, 1), at(1, 0)}));

    // The video and audio descriptors have to agree with the files the export test generates:
    // size, frame rate, length, and a sound stream in clip.mp4 but none in inset.mp4. The caption
    // asset carries its cue in the descriptor and needs no file. The cue starts at 0.5 s, so the
    // caption is absent from frame 0 and showing at frame 30.
    std::vector<EditorAsset> assets{
        asset("clip", asset_descriptor::Video{VideoAssetDescriptor(TimelineTime(2 * second), PixelSize(320, 180), 30, true)}),
        asset("inset", asset_descriptor::Video{VideoAssetDescriptor(TimelineTime(2 * second), PixelSize(320, 180), 30, false)}),
        asset("captions", asset_descriptor::Caption{{std::nullopt, {CaptionCue{span(second / 2, second), "Hello", std::nullopt}}}}),
        asset("tone", asset_descriptor::Audio{AudioAssetDescriptor(TimelineTime(second), 48'000, 2)}),
    };
    std::vector<TimelineTrack> tracks{track("main", TimelineTrackKind::primaryVideo, {clip}),
                                      track("picture", TimelineTrackKind::overlay, {inset}),
                                      track("titles", TimelineTrackKind::caption, {caption}),
                                      track("sound", TimelineTrackKind::audio, {tone})};
    return EditorProjectManifest(EditorProjectSchemaVersion::current(), ProjectID::validating("project"), "Demo",
                                 Date{1'765'000'000}, std::nullopt,
                                 EditorProjectCanvas(PixelSize(320, 180), 30, RGBAColor::black), std::move(assets),
                                 EditorTimeline(0, std::move(tracks), {}, {}), {});
}

// Colours are compared with a tolerance because lossy encoding in yuv420p shifts them slightly.
// EXPECT_PRED2 calls this with two arguments and prints both when it fails.
bool looksLike(const Rgb& actual, const Rgb& expected) { return render::testing::near(actual, expected); }

TEST(StudioProjectExportTest, AnEditorProjectExportsThroughTheAdapterToMp4MovAndM4a) {
    const auto folder = render::testing::makeTemporaryFolder("studio-project");
    // The clip's sound is at 44100 Hz while the tone below is at 48000 Hz, so the export has to
    // combine two sample rates.
    ASSERT_TRUE(render::testing::makeWithFFmpeg(
        "-f lavfi -i color=c=red:s=320x180:r=30:d=2 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
        "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest",
        folder / "clip.mp4"));
    ASSERT_TRUE(render::testing::makeWithFFmpeg("-f lavfi -i color=c=blue:s=320x180:r=30:d=2 -c:v libx264 -pix_fmt yuv420p",
                                                folder / "inset.mp4"));
    ASSERT_TRUE(render::testing::makeWithFFmpeg("-f lavfi -i sine=frequency=880:sample_rate=48000:duration=1 -ac 2",
                                                folder / "tone.wav"));
    // Keys are the asset ids from studioProject().
    const DictionaryRenderAssetResolver resolver(
        {{"clip", folder / "clip.mp4"}, {"inset", folder / "inset.mp4"}, {"tone", folder / "tone.wav"}});

    const EditorRenderPlan plan = EditorRenderPlanAdapter::makePlan(studioProject());
    // Three visual layers are the clip, the inset and the caption; two audio layers are the clip's
    // own sound and the tone. These are fatal checks because the exports below mean little if the
    // plan is already wrong.
    ASSERT_EQ(plan.visualLayers.size(), 3u);
    ASSERT_EQ(plan.audioLayers.size(), 2u);

    struct Case {
        std::string name;
        RenderOutputContainer container;
        RenderVideoCodec codec;
        bool audioOnly;
    };
    // One plan is exported three times, so the cases differ only in container, codec and whether
    // there is a picture. The codec given for the m4a case is not checked, as that case stops
    // before the video checks.
    for (const Case& entry : {Case{"export.mp4", RenderOutputContainer::mp4, RenderVideoCodec::h264, false},
                              Case{"export.mov", RenderOutputContainer::mov, RenderVideoCodec::hevc, false},
                              Case{"export.m4a", RenderOutputContainer::m4a, RenderVideoCodec::h264, true}}) {
        SCOPED_TRACE(entry.name);
        RenderExportOperation operation;
        const RenderExportSettings settings{entry.container, entry.codec, std::nullopt, entry.audioOnly, std::nullopt,
                                            true, false, RenderFailureArtifactPolicy::deleteStaging};
        const auto file = folder / entry.name;
        const RenderExportResult result = operation.exportPlan(plan, resolver, file, settings);
        // The tolerance is a little over two frames at 30 fps (0.067 s), which leaves room for
        // rounding to whole video or audio frames.
        EXPECT_NEAR(result.duration.seconds(), 2.0, 0.075);
        EXPECT_TRUE(result.hasAudio);

        const std::vector<float> audio = render::testing::decodedAudio(file);
        // A straight ramp to 1 over 0.5 s has only reached 0.1 by 0.05 s, so this window stays
        // quiet unless the fade is lost or another sound starts too early.
        EXPECT_LT(render::testing::rms(audio, 0.0, 0.05), 0.02);  // the clip's sound fades in
        EXPECT_GT(render::testing::rms(audio, 0.6, 0.9), 0.07);
        // Without a picture there are no dimensions, and the stream and pixel checks below do not
        // apply.
        if (entry.audioOnly) {
            EXPECT_EQ(result.dimensions, std::nullopt);
            continue;
        }
        EXPECT_EQ(result.dimensions, (RenderSize{320, 180}));
        EXPECT_EQ(result.videoCodec, entry.codec);
        const auto probe = zentavo::testing::probeMediaFile(file);
        ASSERT_TRUE(probe.contains("streams"));
        // The sample entry tag is checked as well as the codec, since Apple players expect HEVC to
        // be tagged hvc1. Reading streams[0] also requires the video stream to come first in the
        // file.
        EXPECT_EQ(probe["streams"][0]["codec_tag_string"], entry.codec == RenderVideoCodec::hevc ? "hvc1" : "avc1");
        EXPECT_EQ(probe["streams"][0]["avg_frame_rate"], "30/1");

        // At frame 0 the inset spans x 160 to 320 and y 0 to 90, so (300, 45) is blue. The point
        // (30, 150) lies below it and shows the red clip, as the caption has not started.
        const DecodedFrame first(file, 0, 320, 180);
        ASSERT_TRUE(first.complete());
        EXPECT_PRED2(looksLike, first.at(300, 45), (Rgb{0, 0, 255})) << first.at(300, 45);
        EXPECT_PRED2(looksLike, first.at(30, 150), (Rgb{255, 0, 0})) << first.at(30, 150);
        // Frame 30 is 1 s in, halfway along the slide: the inset is centred at x 160 and spans 80
        // to 240. So (120, 45) has turned blue and (300, 45) is red again.
        const DecodedFrame middle(file, 30, 320, 180);
        ASSERT_TRUE(middle.complete());
        EXPECT_PRED2(looksLike, middle.at(120, 45), (Rgb{0, 0, 255})) << middle.at(120, 45);
        EXPECT_PRED2(looksLike, middle.at(300, 45), (Rgb{255, 0, 0})) << middle.at(300, 45);
        EXPECT_PRED2(looksLike, middle.at(30, 150), (Rgb{0, 255, 0})) << "caption band: " << middle.at(30, 150);
        // Frame 45 is 1.5 s in. The inset is centred at x 120 and half transparent, so blue over
        // red gives about (128, 0, 128).
        const DecodedFrame late(file, 45, 320, 180);
        ASSERT_TRUE(late.complete());
        EXPECT_PRED2(looksLike, late.at(120, 45), (Rgb{128, 0, 128})) << late.at(120, 45);
    }
    // The error_code overload reports a failed removal instead of throwing, so cleanup cannot fail
    // the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The tests write their asset descriptors by hand, so media is never meant to be probed. The
// method is not a coroutine: it throws as soon as it is called, not when the result is awaited.
class NoProbe final : public StudioMediaProbing {
public:
    asio::awaitable<EditorAssetDescriptor> probe(std::filesystem::path) override { throw std::logic_error("not probed"); }
};

// The workspace exports through the Studio renderer, which reads a project's own files through
// the descriptors opened with the project: a file swapped afterwards for a link to one outside
// the folder is not read, the file first opened is. A project file that could not be opened
// with the project (here one that was a link outside already) fails the export clearly
// instead of being looked up by its path.
TEST(StudioProjectExportTest, ACancelReachesThePlanning) {
    // Planning would refuse the blurred overlay; cancelled before it starts, the export ends
    // with the cancel instead, so planning heard it.
    VisualLayerProperties blurred;
    blurred.blurRadius = 4;
    const EditorProjectManifest project(
        EditorProjectSchemaVersion::current(), ProjectID::validating("project"), "Demo", Date{1'765'000'000}, std::nullopt,
        EditorProjectCanvas(PixelSize(320, 180), 30, RGBAColor::black),
        {asset("logo", asset_descriptor::Image{{PixelSize(10, 10), false}})},
        EditorTimeline(0, {track("o", TimelineTrackKind::overlay,
                                 {TimelineItem(itemID("o"), span(0, second), std::nullopt,
                                               item_content::Overlay{{assetID("logo"), blurred}}, std::nullopt)})},
                       {}, {}),
        {});
    const auto output = std::filesystem::temp_directory_path() / "studio-project-cancelled.mp4";
    // The loop, renderer, project and output path are all locals declared before the task and
    // outlive it, because runToCompletion waits for the task before the test returns.
    DrivenLoop loop;
    StudioProjectRenderer renderer;
    const auto task = Task<std::filesystem::path>::spawn(renderer.render(project, {}, output), loop.executor());
    // The cancel has to come before the loop is run. The type of exception then tells the outcomes
    // apart: a refusal from planning would not be a CancellationError.
    task.cancel();
    EXPECT_THROW((void)loop.runToCompletion(task.value()), CancellationError);
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(StudioProjectExportTest, TheWorkspaceExportReadsProjectFilesFromTheDescriptorsOpenedWithTheProject) {
    namespace fs = std::filesystem;
    // Red media sits inside the project folder and blue media outside it, so the colour of an
    // exported frame shows which file was read.
    const auto folder = render::testing::makeTemporaryFolder("studio-project-opened");
    fs::create_directories(folder / "Project" / "media");
    fs::create_directories(folder / "private");
    ASSERT_TRUE(render::testing::makeWithFFmpeg("-f lavfi -i color=c=red:s=320x180:r=30:d=1 -f lavfi -i sine=duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac",
                                                folder / "Project" / "media" / "clip.mp4"));
    ASSERT_TRUE(render::testing::makeWithFFmpeg("-f lavfi -i color=c=blue:s=320x180:r=30:d=1 -f lavfi -i sine=duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac",
                                                folder / "private" / "secret.mp4"));
    // This link exists before any project is opened, unlike the one that later replaces clip.mp4.
    fs::create_symlink(folder / "private" / "secret.mp4", folder / "Project" / "media" / "outside.mp4");

    DrivenLoop loop;
    platform::UserDefaults defaults(folder / "defaults.json");
    // Each call builds a model with its own stores and renderer, sharing only the defaults and the
    // loop. The clock is fixed, and the model's asynchronous work advances when the test runs the
    // loop.
    const auto makeModel = [&] {
        return std::make_unique<StudioWorkspaceModel>(
            std::make_shared<workspace::AtomicWorkspaceDocumentStore>(std::make_shared<workspace::LocalWorkspaceFileManager>()),
            std::make_shared<NoProbe>(), std::make_shared<StudioProjectRenderer>(),
            std::make_shared<workspace::LocalWorkspaceFileManager>(), defaults, [] { return Date{1'765'000'000}; },
            loop.executor());
    };
    // Saves a one-clip project whose asset refers to the given path, relative to the Project
    // folder. The asset id is clip whatever the path, which is why the failure message for the
    // second project also names clip. The lambda must return void, as ASSERT_TRUE requires, and a
    // failed assertion leaves only the lambda.
    const auto projectWith = [&](StudioWorkspaceModel& model, const std::string& path) {
        model.newProject("Demo", EditorProjectCanvas(PixelSize(320, 180), 30, RGBAColor::black));
        const AssetID id = assetID("clip");
        std::vector<EditorAsset> assets{EditorAsset(
            id, "clip", asset_origin::ProjectFile{ProjectFileReference(path)}, asset_availability::Available{},
            asset_descriptor::Video{VideoAssetDescriptor(TimelineTime(second), PixelSize(320, 180), 30, true)},
            std::nullopt)};
        const EditorProjectManifest& project = *model.project();
        const EditorProjectManifest after =
            project.replacingAssets(std::move(assets), project.modifiedAt())
                .replacingTimeline(EditorTimeline(0, {track("main", TimelineTrackKind::primaryVideo, {mediaItem("clip", 0, second, "clip")})},
                                                  {}, {}),
                                   project.modifiedAt());
        ASSERT_TRUE(model.commit("Add", after, {}));
        // The path selects the file name: media/clip.mp4 is saved as A, anything else as B. Both
        // are saved beside the media folder, so the relative reference leads to the right place.
        ASSERT_TRUE(loop.runToCompletion(model.saveProject(folder / "Project" / (path == "media/clip.mp4" ? "A.zentavoproj" : "B.zentavoproj"))));
    };
    // Starts an export, runs the loop until it completes or fails, and returns the outcome as
    // text, so a mismatch shows the renderer's own message. After 60 seconds without either state
    // the expectation fails and the result is "unfinished".
    const auto exported = [&](StudioWorkspaceModel& model, const fs::path& output) {
        model.startExport(output);
        EXPECT_TRUE(loop.runUntil(
            [&] {
                return std::holds_alternative<studio_export::Completed>(model.exportState()) ||
                       std::holds_alternative<studio_export::Failed>(model.exportState());
            },
            std::chrono::seconds(60)));
        if (const auto* failed = std::get_if<studio_export::Failed>(&model.exportState())) return "failed: " + failed->message;
        if (const auto* done = std::get_if<studio_export::Completed>(&model.exportState())) return "completed: " + done->file.string();
        // The explicit std::string matches the type of the two returns above, which a lambda with
        // a deduced return type needs.
        return std::string("unfinished");
    };

    {
        // The saving model is destroyed at the end of this block, so the model below has to load
        // both projects from disk.
        auto saving = makeModel();
        projectWith(*saving, "media/clip.mp4");
        projectWith(*saving, "media/outside.mp4");
    }
    auto model = makeModel();
    ASSERT_TRUE(loop.runToCompletion(model->openProject(folder / "Project" / "A.zentavoproj")));
    // The swap must follow openProject. Done earlier, the project would be opened with the link
    // already in place, which is the case project B covers.
    fs::remove(folder / "Project" / "media" / "clip.mp4");
    fs::create_symlink(folder / "private" / "secret.mp4", folder / "Project" / "media" / "clip.mp4");
    EXPECT_EQ(exported(*model, folder / "a.mp4"), "completed: " + (folder / "a.mp4").string());
    const DecodedFrame frame(folder / "a.mp4", 0, 320, 180);
    ASSERT_TRUE(frame.complete());
    // Red at the centre means the original clip was read even though its path now leads to the
    // blue file.
    EXPECT_PRED2(looksLike, frame.at(160, 90), (Rgb{255, 0, 0})) << frame.at(160, 90);

    // Opens the second project in the same model, so this also covers an export after an earlier
    // one has completed.
    ASSERT_TRUE(loop.runToCompletion(model->openProject(folder / "Project" / "B.zentavoproj")));
    EXPECT_EQ(exported(*model, folder / "b.mp4"), "failed: No source URL could be resolved for asset clip.");
    EXPECT_FALSE(fs::exists(folder / "b.mp4"));
    // The model is released before the folder it worked in is deleted, and before the loop and
    // defaults it was given go out of scope.
    model.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace studio_project_export_tests

}  // namespace zentavo::render
