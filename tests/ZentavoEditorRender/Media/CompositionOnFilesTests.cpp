/*
 * Runs the render pipeline on small real media files: probing, building a composition, and
 * exporting to disk. Sources are made once with FFmpeg, plans are put together by small helpers,
 * and exported files are decoded again so that their pixels can be compared with the flat colours
 * that went in. Several tests also read the counter of opened media files before and after a step,
 * to prove that sources are shared and that a refused export reads nothing. Tests that write
 * successful exports use a temporary folder of their own and remove it at the end.
 */
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaFileReader.h"
#include "ZentavoEditorRender/Assets/RenderAssetProbe.h"
#include "ZentavoEditorRender/Assets/RenderAssetResolutionError.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuildError.h"
#include "ZentavoEditorRender/Composition/RenderCompositionReader.h"
#include "ZentavoEditorRender/Export/RenderExportOperation.h"
#include "ZentavoEditorRender/Export/RenderExportError.h"
#include "ZentavoEditorRender/Media/RenderMediaFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace zentavo::render {
namespace {

using namespace testing;

// The source folder is made once for the whole suite and shared by its tests, which must treat the
// files in it as read-only. Making them needs a working FFmpeg with libx264.
class CompositionOnFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = makeTemporaryFolder("studio-assets");
        // The clip has the size of the plans' canvas but runs at 25 frames per second against
        // their 30, so an export has to pick source frames by time, not by index.
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=red:s=320x180:r=25:d=2 -f lavfi -i "
                                   "sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 -pix_fmt yuv420p "
                                   "-c:a aac -shortest",
                                   folder / "clip.mp4"));
        // This file has no sound, and neither has the turned copy made from it; the build test
        // relies on that for its missing audio track.
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=blue:s=320x180:r=30:d=2 -c:v libx264 -pix_fmt yuv420p",
                                   folder / "upright.mp4"));
        // A quarter turn in the track header, as a phone held upright writes it.
        ASSERT_TRUE(makeWithFFmpeg("-i '" + (folder / "upright.mp4").string() + "' -c copy -metadata:s:v:0 rotate=90",
                                   folder / "turned.mp4"));
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i sine=frequency=880:sample_rate=48000:duration=1 -ac 2", folder / "tone.wav"));
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test reads it.
        std::ofstream(folder / "notes.png") << "not a picture";
        // Red for a second, then blue, with sound throughout; key frames only at the start, so a
        // reader that lost its place finds it only by decoding from there.
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=red:s=320x180:r=25:d=1 -f lavfi -i color=c=blue:s=320x180:r=25:d=1 "
                                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -filter_complex "
                                   "'[0:v][1:v]concat=n=2:v=1:a=0[v]' -map '[v]' -map 2:a -c:v libx264 -g 100 "
                                   "-pix_fmt yuv420p -c:a aac",
                                   folder / "halves.mp4"));
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=green:s=32x32 -frames:v 1", folder / "badge.png"));
    }
    static void TearDownTestSuite() {
        // With an error code remove_all does not throw on a file system error, so a failed
        // clean-up cannot turn a passing suite into a failing one.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The resolver is a temporary that is gone when this returns, so the session has to stand on
    // its own. Opening works although notes is no picture, because files are not looked at until
    // they are read.
    static std::shared_ptr<RenderAssetSession> session() {
        return DictionaryRenderAssetResolver({{"clip", folder / "clip.mp4"},
                                              {"turned", folder / "turned.mp4"},
                                              {"tone", folder / "tone.wav"},
                                              {"notes", folder / "notes.png"}})
            .openSession({"clip", "turned", "tone", "notes"});
    }

    // Static because SetUpTestSuite runs without a fixture object, and each test gets a fixture
    // object of its own.
    static inline std::filesystem::path folder;
};

// The layer shows for one second whatever sourceSeconds is, so a test can ask for more source than
// the file has: 2.5 goes past the end of the two-second clip.
RenderVisualLayer clipLayer(std::string id, std::string asset, double sourceSeconds, std::int64_t zIndex = 0) {
    return {std::move(id), zIndex, {seconds(0), seconds(1)}, visual_content::Video{std::move(asset), {seconds(0), seconds(sourceSeconds)}},
            {std::nullopt, RenderContentMode::fit, 0}, still(), constant(1)};
}

RenderVisualLayer titleLayer(std::string id, std::int64_t zIndex) {
    return {std::move(id), zIndex, {seconds(0), seconds(1)},
            visual_content::Text{{"Title", std::nullopt, 20, RenderColor::white(), RenderColor::clear(), RenderTextAlignment::center}},
            {std::nullopt, RenderContentMode::fit, 0}, still(), constant(1)};
}

// The id and the asset are separate, so that several sounds can read one asset or, under different
// asset names, one file.
RenderAudioLayer soundLayer(std::string id, std::string asset) {
    return {std::move(id), std::move(asset), {seconds(0), seconds(1)}, seconds(0), constant(1), std::nullopt, std::nullopt, false};
}

// The canvas matches the 320x180 sources, so a clip fitted to it fills it without bars. At 30
// frames per second the one-second layers give 30 frames, with indexes 0 to 29.
EditorRenderPlan planOf(std::vector<RenderVisualLayer> visual, std::vector<RenderAudioLayer> audio = {}) {
    return {{320, 180}, 30, RenderColor::black(), std::move(visual), std::move(audio)};
}

TEST_F(CompositionOnFilesTest, ProbingReportsWhatTheFileHolds) {
    const RenderAssetMetadata clip = RenderAssetProbe::inspect(folder / "clip.mp4");
    // The length is compared loosely because AAC codes sound in blocks of 1024 samples: two
    // seconds at 44100 Hz are 88200 samples, about 86.1 blocks, so the track cannot end exactly
    // there.
    EXPECT_NEAR(clip.duration.seconds(), 2.0, 0.05);
    EXPECT_EQ(clip.videoDimensions, (RenderSize{320, 180}));
    EXPECT_EQ(clip.nominalFrameRate, 25.0);
    EXPECT_TRUE(clip.hasAudio);

    // The stored picture is still 320x180; the probe applies the quarter turn and reports the size
    // as displayed.
    EXPECT_EQ(RenderAssetProbe::inspect(folder / "turned.mp4").videoDimensions, (RenderSize{180, 320}));

    const RenderAssetMetadata tone = RenderAssetProbe::inspect(folder / "tone.wav");
    // A file without a picture gives absent values, not a size or rate of zero.
    EXPECT_EQ(tone.videoDimensions, std::nullopt);
    EXPECT_EQ(tone.nominalFrameRate, std::nullopt);
    EXPECT_TRUE(tone.hasAudio);
    EXPECT_NEAR(tone.duration.seconds(), 1.0, 0.01);

    try {
        static_cast<void>(RenderAssetProbe::inspect(folder / "missing clip.mov"));
        FAIL();
    } catch (const RenderAssetResolutionError& error) {
        // The text carries the file name alone, without its folder.
        EXPECT_EQ(error.message(), "The source for asset missing clip.mov is not readable.");
    }
    // A file that exists but cannot be parsed raises the media layer's own error, unlike the
    // missing file above.
    EXPECT_THROW(static_cast<void>(RenderAssetProbe::inspect(folder / "notes.png")), platform::MediaError);
}

TEST_F(CompositionOnFilesTest, BuildFailuresComeInStepOrderWithTheirTexts) {
    struct Case {
        std::string name;
        EditorRenderPlan plan;
        std::string text;
    };
    // Each plan is sound except for the one thing its name tells. In the second the picture comes
    // from clip, so turned is used for its sound alone; in the fifth the title's z-index of 1 lies
    // below the video's 2.
    const std::vector<Case> cases{
        {"source past the asset", planOf({clipLayer("late", "clip", 2.5)}), "A requested source range exceeds asset late."},
        {"picture-less asset under sound", planOf({clipLayer("v", "clip", 1)}, {soundLayer("s", "turned")}),
         "Asset turned has no audio track."},
        {"sound-only asset as video", planOf({clipLayer("v", "tone", 1)}), "Asset tone has no video track."},
        {"titles without video", planOf({titleLayer("t", 0)}, {soundLayer("s", "tone")}),
         "Video rendering currently requires at least one video source layer."},
        {"title behind video", planOf({clipLayer("v", "clip", 1, 2), titleLayer("t", 1)}),
         "Raster layer t is behind a video layer; this backend requires image, text, and shape layers above video."},
        {"a file that is no picture",
         planOf({clipLayer("v", "clip", 1),
                 {"logo", 1, {seconds(0), seconds(1)}, visual_content::Image{"notes"}, {std::nullopt, RenderContentMode::fit, 0},
                  still(), constant(1)}}),
         "Image asset notes could not be decoded. Cannot open notes.png: Invalid data found when processing input"},
    };
    const auto assets = session();
    for (const Case& entry : cases) {
        try {
            static_cast<void>(RenderCompositionBuilder::build(entry.plan, *assets));
            ADD_FAILURE() << entry.name << " was built";
        } catch (const Error& error) {
            // The catch takes the common Error base, since failures can come from different steps;
            // the text tells which step refused the plan.
            EXPECT_EQ(error.message(), entry.text) << entry.name;
        }
    }
    // A raster layer level with the highest video layer is drawn above it.
    const BuiltRenderComposition built =
        RenderCompositionBuilder::build(planOf({clipLayer("v", "clip", 1, 2), titleLayer("t", 2)}), *assets);
    // Checked with ASSERT because the lines after it dereference the composition and its animation
    // tool.
    ASSERT_TRUE(built.videoComposition);
    ASSERT_TRUE(built.videoComposition->animationTool);
    EXPECT_EQ(built.videoComposition->animationTool->layers.size(), 1u);
    // One frame at 30 per second is 20,000 ticks, which makes 600,000 ticks to the second.
    EXPECT_EQ(built.videoComposition->frameDuration, RenderTime(20'000));
    // The clip file has sound, but the plan lists no audio layer, so there is nothing to mix.
    EXPECT_FALSE(built.audioMix);
}

// A folder that exists but takes no new file (even for the superuser) makes the write fail:
// the failure says why, and with nothing written there is no staged file to report.
TEST_F(CompositionOnFilesTest, AFailedWriteKeepsNothingAndSaysWhy) {
    const std::filesystem::path refusing = "/proc/self";
    // Stops the test where there is no Linux /proc, since a folder that is simply missing would
    // fail for another reason.
    ASSERT_TRUE(std::filesystem::is_directory(refusing));
    RenderExportOperation operation;
    const RenderExportSettings settings{RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false,
                                        std::nullopt, false, false, RenderFailureArtifactPolicy::preserveStaging};
    try {
        static_cast<void>(operation.exportPlan(planOf({clipLayer("v", "clip", 1)}),
                                               DictionaryRenderAssetResolver({{"clip", folder / "clip.mp4"}}),
                                               refusing / "refused.mp4", settings));
        FAIL();
    } catch (const RenderExportError& error) {
        // Asserted before the payload is read, because std::get throws when the payload holds
        // another alternative.
        ASSERT_EQ(error.kind(), RenderExportError::Kind::exportFailed) << error.message();
        const auto& failure = std::get<RenderExportError::Failure>(error.payload());
        EXPECT_FALSE(failure.message.empty());
        // The settings ask to preserve staging, yet no path may be reported when no staged file
        // was written.
        EXPECT_EQ(failure.stagedOutput, std::nullopt);
        // Holds as long as the reason does not end in a full stop itself, as the message would
        // then add none.
        EXPECT_EQ(error.message(), "Export failed: " + failure.message + ".");
    }
    EXPECT_FALSE(std::filesystem::exists(refusing / "refused.mp4"));
}

// The builder parses each file once to learn its length and tracks, and every reader of the
// export reads through that parse: two clips of one file, shown at once from different places,
// and its sound are one parse in all, and each clip still shows its own part of the file. A
// picture shown by two layers is read once too.
TEST_F(CompositionOnFilesTest, AnExportParsesEachFileOnceHoweverManyLayersReadIt) {
    const auto output = makeTemporaryFolder("studio-parses");
    const RenderExportSettings settings{RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false,
                                        std::nullopt, false, false, RenderFailureArtifactPolicy::deleteStaging};
    // Takes the second half of the file, which is blue, and shows it in the left half of the
    // canvas. Fitting 320x180 into 160x180 halves it to 160x90, so the corners stay free for the
    // badges.
    RenderVisualLayer blue{"late", 0, {seconds(0), seconds(1)}, visual_content::Video{"halves", {seconds(1), seconds(1)}},
                           {RenderRect{0, 0, 160, 180}, RenderContentMode::fit, 0}, still(), constant(1)};
    RenderVisualLayer red{"early", 1, {seconds(0), seconds(1)}, visual_content::Video{"halves", {seconds(0), seconds(1)}},
                          {RenderRect{160, 0, 160, 180}, RenderContentMode::fit, 0}, still(), constant(1)};
    RenderVisualLayer badge{"badge", 2, {seconds(0), seconds(1)}, visual_content::Image{"badge"},
                            {RenderRect{0, 0, 20, 20}, RenderContentMode::fit, 0}, still(), constant(1)};
    RenderVisualLayer sameBadge = badge;
    sameBadge.id = "same badge";
    sameBadge.layout.frame = RenderRect{300, 0, 20, 20};
    // The sound uses another asset id for the same path, so the single parse has to come from the
    // file and not from the id.
    RenderAudioLayer sound = soundLayer("s", "again");
    sound.sourceRange = {seconds(0.5), seconds(1)};
    // The counter is static and earlier tests have already raised it, so only the difference means
    // anything.
    const std::uint64_t before = platform::MediaFileReader::filesOpened();
    RenderExportOperation operation;
    const RenderExportResult result = operation.exportPlan(
        planOf({blue, red, badge, sameBadge}, {sound}),
        DictionaryRenderAssetResolver(
            {{"halves", folder / "halves.mp4"}, {"again", folder / "halves.mp4"}, {"badge", folder / "badge.png"}}),
        output / "both.mp4", settings);
    // One for halves.mp4 and one for badge.png, though four visual layers and a sound read them.
    // Compared before the output is decoded below, so files opened there cannot enter the count.
    EXPECT_EQ(platform::MediaFileReader::filesOpened() - before, 2u);
    EXPECT_TRUE(result.hasAudio);
    // The first, a middle and the last frame: the left side has to stay blue and the right side
    // red throughout, which shows that neither clip disturbs the other's place in the shared file.
    for (const int index : {0, 12, 29}) {
        const DecodedFrame frame(output / "both.mp4", index, 320, 180);
        ASSERT_TRUE(frame.complete()) << index;
        const Rgb left = frame.at(80, 90);
        const Rgb right = frame.at(240, 90);
        EXPECT_GT(left.blue, 200) << index << " " << left;
        EXPECT_LT(left.red, 60) << index << " " << left;
        EXPECT_GT(right.red, 200) << index << " " << right;
        EXPECT_LT(right.blue, 60) << index << " " << right;
        for (const int x : {10, 310}) {
            const Rgb shown = frame.at(x, 10);
            // FFmpeg's green is 0,128,0, so the bound is lower than the 200 used for full red and
            // blue.
            EXPECT_GT(shown.green, 100) << index << " " << shown;
            EXPECT_LT(shown.red, 60) << index << " " << shown;
        }
    }
    std::filesystem::remove_all(output);
}

// One file under many names (hard links), each name a layer of its own: the file is probed and
// parsed once for all of them, and the layers that show the same part of it at the same time
// share one decoder, as do its sounds heard from the same place at the same time; a layer
// showing another part decodes its own. The front layer shows.
TEST_F(CompositionOnFilesTest, AFileUnderManyNamesIsReadOnceAndItsLikeLayersShareADecoder) {
    const auto names = makeTemporaryFolder("studio-names");
    std::map<std::string, std::filesystem::path> urls;
    std::vector<RenderVisualLayer> layers;
    constexpr int count = 12;
    for (int i = 0; i < count; ++i) {
        const std::string id = "name" + std::to_string(i);
        urls[id] = names / (id + ".mp4");
        // The names are different paths to one file, so comparing paths would not show that they
        // are the same. Hard links need both folders on one file system.
        std::filesystem::create_hard_link(folder / "halves.mp4", urls[id]);
        // Red from the first second; the front layer, on the left half, blue from the second.
        const bool front = i == count - 1;
        // The rectangle is wrapped in std::optional because a conditional expression finds no
        // common type for a bare rectangle and nullopt.
        layers.push_back({id, i, {seconds(0), seconds(1)}, visual_content::Video{id, {seconds(front ? 1 : 0), seconds(1)}},
                          {front ? std::optional(RenderRect{0, 0, 160, 180}) : std::nullopt, RenderContentMode::fit, 0},
                          still(), constant(1)});
    }
    // Its sound under three names at once, and under a fourth from another place.
    std::vector<RenderAudioLayer> sounds;
    for (int i = 0; i < 4; ++i) {
        const std::string id = "name" + std::to_string(i);
        // The first three sounds start at 0 and the fourth at 0.5 s, so it cannot share their
        // decoder. Four values of 0.25 add up to 1.
        sounds.push_back({"sound" + std::to_string(i), id, {seconds(i == 3 ? 0.5 : 0), seconds(1)}, seconds(0),
                          constant(0.25), std::nullopt, std::nullopt, false});
    }
    const EditorRenderPlan plan = planOf(layers, sounds);
    const DictionaryRenderAssetResolver resolver(urls);
    std::set<std::string> ids;
    for (const auto& entry : urls) ids.insert(entry.first);

    std::uint64_t before = platform::MediaFileReader::filesOpened();
    // The session is a temporary that ends with this statement, so what is inspected below must
    // not depend on this handle to it.
    const BuiltRenderComposition built = RenderCompositionBuilder::build(plan, *resolver.openSession(ids));
    EXPECT_EQ(platform::MediaFileReader::filesOpened() - before, 1u);
    // Tracks 0 to 10 show the same second and point to the decoder of track 0; track 11 shows the
    // other second and points to itself. The parentheses matter: braces would make a vector of the
    // two elements 12 and 0.
    std::vector<std::size_t> expected(count, 0);
    expected.back() = count - 1;
    EXPECT_EQ(videoDecoderOfTrack(*built.composition), expected);
    EXPECT_EQ(audioDecoderOfTrack(*built.composition), (std::vector<std::size_t>{0, 0, 0, 3}));
    // Errors of a layer name its own file.
    EXPECT_EQ(built.composition->videoTracks[5].opened->path().filename(), "name5.mp4");

    // The export builds its own composition from the plan, so the count starts again and one more
    // open is expected.
    before = platform::MediaFileReader::filesOpened();
    const RenderExportSettings settings{RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false,
                                        std::nullopt, false, false, RenderFailureArtifactPolicy::deleteStaging};
    RenderExportOperation operation;
    EXPECT_TRUE(operation.exportPlan(plan, resolver, names / "out.mp4", settings).hasAudio);
    EXPECT_EQ(platform::MediaFileReader::filesOpened() - before, 1u);
    for (const int index : {0, 15, 29}) {
        const DecodedFrame frame(names / "out.mp4", index, 320, 180);
        ASSERT_TRUE(frame.complete()) << index;
        // On the left the front layer shows its blue second; on the right, where it does not
        // reach, the red layers behind it show.
        EXPECT_TRUE(looksLike(frame.at(80, 90), {0, 0, 255})) << index << " " << frame.at(80, 90);
        EXPECT_TRUE(looksLike(frame.at(240, 90), {255, 0, 0})) << index << " " << frame.at(240, 90);
    }
    // Removing the links leaves halves.mp4 in place, because its original name still refers to the
    // file.
    std::filesystem::remove_all(names);
}

// The different files an export reads are bounded before any of them is read, names of one
// file counting once; the refusal says how many files there are and how many may be read.
TEST_F(CompositionOnFilesTest, AnExportOfMoreFilesThanItsBoundIsRefusedBeforeAnyIsRead) {
    const auto output = makeTemporaryFolder("studio-bound");
    std::filesystem::create_hard_link(folder / "clip.mp4", output / "link.mp4");
    RenderDecodeBudget decoding;
    // With turned.mp4 the plan reads three files, one over the bound. With the link it reads
    // clip.mp4 under two names and tone.wav, which makes two, and a count equal to the bound is
    // accepted.
    decoding.maximumFiles = 2;
    const RenderExportSettings settings{RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false,
                                        std::nullopt, false, false, RenderFailureArtifactPolicy::deleteStaging};
    const struct {
        const char* secondClip;  // beside clip.mp4, with tone.wav under it
        const char* refusal;     // none: exported
    } cases[] = {
        {"turned.mp4", "The export would read 3 different source files; one export may read at most 2."},
        {"link", nullptr},
    };
    for (const auto& c : cases) {
        // Compared as a std::string, because == between two char pointers compares addresses and
        // not text.
        const std::filesystem::path second =
            std::string(c.secondClip) == "link" ? output / "link.mp4" : folder / c.secondClip;
        const DictionaryRenderAssetResolver resolver(
            {{"clip", folder / "clip.mp4"}, {"second", second}, {"tone", folder / "tone.wav"}});
        const EditorRenderPlan plan = planOf({clipLayer("a", "clip", 1), clipLayer("b", "second", 1, 1)}, {soundLayer("s", "tone")});
        const std::uint64_t before = platform::MediaFileReader::filesOpened();
        // An operation can be started only once, so each row makes its own.
        RenderExportOperation operation({}, decoding);
        try {
            static_cast<void>(operation.exportPlan(plan, resolver, output / "out.mp4", settings));
            // Reached only when the export went through, which is right for the row without a
            // refusal text.
            EXPECT_EQ(c.refusal, nullptr) << c.secondClip;
        } catch (const RenderExportError& error) {
            // Ends the test here if the row expected success, so that a null text is not used in
            // the comparison below.
            ASSERT_NE(c.refusal, nullptr) << error.message();
            EXPECT_EQ(error, RenderExportError::tooManySourceFiles(3, 2));
            EXPECT_EQ(error.message(), c.refusal);
            // An unchanged counter shows that the refusal came before any source was opened.
            EXPECT_EQ(platform::MediaFileReader::filesOpened(), before);
        }
    }
    // The first row was refused, so this output comes from the second.
    EXPECT_TRUE(std::filesystem::exists(output / "out.mp4"));
    std::filesystem::remove_all(output);
}

TEST_F(CompositionOnFilesTest, AnOddCanvasIsWrittenOnePixelLargerWithItsEdgesRepeated) {
    const auto output = makeTemporaryFolder("studio-odd");
    // preserveStaging is chosen on purpose: even with it, a successful export must leave no staged
    // file, as the count at the end checks.
    const RenderExportSettings settings{RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false,
                                        std::nullopt, false, false, RenderFailureArtifactPolicy::preserveStaging};
    struct Case {
        RenderSize canvas;
        RenderSize written;
    };
    // Each odd side grows by one and an even side stays, because H.264 in yuv420p stores one
    // colour sample for two pixels in each direction and so needs even sides.
    for (const Case& entry : {Case{{321, 181}, {322, 182}}, Case{{320, 181}, {320, 182}}, Case{{321, 180}, {322, 180}}}) {
        EditorRenderPlan odd = planOf({clipLayer("v", "clip", 1)});
        odd.canvasSize = entry.canvas;
        const std::filesystem::path file =
            output / (std::to_string(entry.canvas.width) + "x" + std::to_string(entry.canvas.height) + ".mp4");
        RenderExportOperation operation;
        const RenderExportResult result =
            operation.exportPlan(odd, DictionaryRenderAssetResolver({{"clip", folder / "clip.mp4"}}), file, settings);
        // The result reports the size that was written, not the canvas size of the plan.
        EXPECT_EQ(result.dimensions, entry.written);
        const auto width = static_cast<int>(entry.written.width);
        const auto height = static_cast<int>(entry.written.height);
        const DecodedFrame frame(file, 0, width, height);
        ASSERT_TRUE(frame.complete()) << file;
        // The added column and row repeat the canvas's last ones, where the red clip reaches
        // (partly covering the last pixel); the black background would show otherwise.
        const Rgb right = frame.at(width - 1, height / 2);
        const Rgb bottom = frame.at(width / 2, height - 1);
        // The bound is low because the edge pixel is a mix: on a 320x181 canvas the clip keeps its
        // 180 rows, which leaves half a row of black at the top and at the bottom.
        EXPECT_GT(right.red, 60) << right;
        EXPECT_GT(bottom.red, 60) << bottom;
        // A small difference is allowed because lossy coding does not keep repeated pixels exactly
        // equal.
        EXPECT_TRUE(near(right, frame.at(width - 2, height / 2), 8)) << right;
        EXPECT_TRUE(near(bottom, frame.at(width / 2, height - 2), 8)) << bottom;
    }
    // Only the three published files: no staging file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(output), std::filesystem::directory_iterator()), 3);
    std::filesystem::remove_all(output);
}

}  // namespace
}  // namespace zentavo::render
