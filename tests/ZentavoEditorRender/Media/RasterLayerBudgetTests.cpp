#include "Foundation/Error.h"
#include "Platform/Media/MediaFileReader.h"
#include "ZentavoEditorRender/Composition/RasterOverlayPictures.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuildError.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Export/RenderExportError.h"
#include "ZentavoEditorRender/Export/RenderExportOperation.h"
#include "ZentavoEditorRender/Export/RenderMemoryBudget.h"
#include "ZentavoEditorRender/Media/RenderMediaFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zentavo::render {
namespace {

using namespace testing;

// Raster layers a project may hold many of, or fill with text made to be expensive: each is
// counted against the export's memory budget before any is drawn, drawing ends as soon as the
// export is stopped, and a text lays out in time proportional to what shows.
class RasterLayerBudgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = makeTemporaryFolder("studio-raster-budget");
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=red:s=320x180:r=30:d=1 -c:v libx264 -pix_fmt yuv420p",
                                   folder / "clip.mp4"));
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=red:s=64x64 -frames:v 1", folder / "red.png"));
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=blue:s=32x32 -frames:v 1", folder / "blue.png"));
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void SetUp() override { output = makeTemporaryFolder("studio-raster-budget-out"); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(output, ignored);
    }

    static EditorRenderPlan clipPlan() {
        RenderVisualLayer clip{"clip", 0, {seconds(0), seconds(1)}, visual_content::Video{"clip", {seconds(0), seconds(1)}},
                               {std::nullopt, RenderContentMode::fit, 0}, still(), constant(1)};
        return {{320, 180}, 30, RenderColor::black(), {clip}, {}};
    }
    // `count` shapes as large as the canvas.
    static EditorRenderPlan withShapes(int count) {
        EditorRenderPlan plan = clipPlan();
        for (int i = 0; i < count; ++i) {
            plan.visualLayers.push_back({"shape" + std::to_string(i), 1, {seconds(0), seconds(1)},
                                         visual_content::Shape{{RenderShapeKind::rectangle, RenderColor{0, 0, 1, 0.01},
                                                                RenderColor::clear(), 0}},
                                         {RenderRect{0, 0, 320, 180}, RenderContentMode::fit, 0}, still(), constant(1)});
        }
        return plan;
    }
    static RenderVisualLayer textLayer(const std::string& id, std::string text, RenderRect frame) {
        RenderTextContent content{std::move(text), std::nullopt, 14, RenderColor::white(), RenderColor::clear(),
                                  RenderTextAlignment::leading};
        return {id, 1, {seconds(0), seconds(1)}, visual_content::Text{std::move(content)},
                {frame, RenderContentMode::fit, 0}, still(), constant(1)};
    }
    static RenderExportSettings settings() {
        return {RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false, std::nullopt, false, false,
                RenderFailureArtifactPolicy::preserveStaging};
    }
    static DictionaryRenderAssetResolver resolver() {
        return DictionaryRenderAssetResolver(
            {{"clip", folder / "clip.mp4"}, {"red", folder / "red.png"}, {"blue", folder / "blue.png"}});
    }

    static std::string mebibytes(std::int64_t bytes) { return std::to_string((bytes + (1LL << 20) - 1) >> 20); }

    static inline std::filesystem::path folder;
    std::filesystem::path output;
};

// 300 canvas-sized shapes take 300 canvases of pixels: with a budget that holds the clip and
// 50 of them, the export is refused before any is drawn, naming what all 300 would need.
TEST_F(RasterLayerBudgetTest, RasterLayersAreCountedAgainstTheBudgetBeforeTheyAreDrawn) {
    const std::int64_t clipBytes = [&] {
        const auto session = resolver().openSession({"clip"});
        return plannedExportBytes(RenderCompositionBuilder::build(clipPlan(), *session), settings());
    }();
    constexpr std::int64_t layerBytes = 320LL * 180 * 4;
    RenderMemoryBudget budget;
    budget.bytes = clipBytes + 50 * layerBytes;
    budget.residentBytes = [] { return std::int64_t{0}; };
    std::int64_t sized = -1;
    {
        const auto session = resolver().openSession({"clip"});
        static_cast<void>(RenderCompositionBuilder::build(withShapes(300), *session,
                                                          [&](const BuiltRenderComposition&, std::int64_t bytes) { sized = bytes; }));
    }
    EXPECT_EQ(sized, 300 * layerBytes);

    RenderExportOperation operation(budget);
    try {
        static_cast<void>(operation.exportPlan(withShapes(300), resolver(), output / "out.mp4", settings()));
        ADD_FAILURE() << "exported";
    } catch (const RenderExportError& error) {
        EXPECT_EQ(error.message(), "The export needs about " + mebibytes(clipBytes + 300 * layerBytes) +
                                       " MB of memory, more than its budget of " + mebibytes(budget.bytes) + " MB.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(output));

    // 50 fit, and are exported.
    RenderExportOperation fitting(budget);
    EXPECT_NO_THROW(static_cast<void>(fitting.exportPlan(withShapes(50), resolver(), output / "fits.mp4", settings())));
}

// What one frame shows of raster layers is bounded before anything is drawn: here sixteen
// canvases (the least bound), so the seventeenth canvas-sized shape showing at once in drawing
// order (ids sort as text: shape9) is refused by name, wherever they start; as many one after
// the other pass.
TEST_F(RasterLayerBudgetTest, RasterLayersOneFrameShowsAreBoundedInPixels) {
    const auto session = resolver().openSession({"clip"});
    struct Case {
        int shapes;
        double each;   // seconds each shape shows, one after the other; 0: all over the whole second
        double start;  // seconds, for all of them
        std::string refused;
    };
    const std::vector<Case> cases{{16, 0, 0, ""}, {17, 0, 0, "shape9"}, {17, 0, 0.5, "shape9"}, {40, 0.025, 0, ""}};
    for (const Case& c : cases) {
        EditorRenderPlan plan = withShapes(c.shapes);
        for (std::size_t i = 1; i < plan.visualLayers.size(); ++i) {
            RenderTimeRange& range = plan.visualLayers[i].timelineRange;
            range = c.each > 0 ? RenderTimeRange{seconds(c.each * static_cast<double>(i - 1)), seconds(c.each)}
                               : RenderTimeRange{seconds(c.start), seconds(1 - c.start)};
        }
        bool drawn = false;
        try {
            static_cast<void>(RenderCompositionBuilder::makeRasterOverlayTree(
                plan, *session, [&](std::int64_t) { drawn = true; }, nullptr, defaultKeptImageBytes, 0));
            EXPECT_EQ(c.refused, "") << c.shapes;
        } catch (const RenderCompositionBuildError& error) {
            EXPECT_FALSE(drawn);
            EXPECT_EQ(error.kind(), RenderCompositionBuildError::Kind::rasterLayersTooLargeForFrame);
            EXPECT_EQ(error.message(), "Raster layer " + c.refused + " cannot be drawn with the layers showing with it. At " +
                                           (c.start > 0 ? "0.50" : "0.00") +
                                           " s the raster layers showing cost as much to draw as 979200 plain pixels, more "
                                           "than the 921600 one frame may draw.");
        }
    }
}

// A frame's bound weighs what placing each picture costs: the canvas area it covers once
// transformed, more when it is resampled. Layers whose pictures are small but cover the canvas
// scaled up, or turned, are refused in numbers that plain layers pass in; what lies off the
// canvas costs nothing, also a layer seen on it only between its keys.
TEST_F(RasterLayerBudgetTest, RasterLayersOneFrameShowsAreWeighedByWhatTheyCoverAndHow) {
    const auto session = resolver().openSession({"clip"});
    struct Case {
        const char* name;
        int layers;
        double side;  // of a square shape at the canvas's centre; 0: canvas-sized
        RenderTransformAnimation transform;
        bool refused;
    };
    const auto turned = [](double degrees, double scaleX = 1, double scaleY = 1) {
        RenderTransformAnimation transform = still();
        transform.rotationDegrees = constant(degrees);
        transform.scaleX = constant(scaleX);
        transform.scaleY = constant(scaleY);
        return transform;
    };
    const RenderTransformAnimation overCanvas = turned(0, 320.0 / 8, 180.0 / 8);
    RenderTransformAnimation sweeping = overCanvas;
    sweeping.translationX = RenderScalarAnimation(-2000, {{seconds(0), -2000, RenderInterpolation::linear},
                                                          {seconds(1), 2000, RenderInterpolation::linear}});
    RenderTransformAnimation offCanvas = still();
    offCanvas.translationX = constant(310);
    const std::vector<Case> cases{
        {"plain", 16, 0, still(), false},
        {"turned by a degree", 3, 0, turned(1), false},
        {"turned by a degree", 8, 0, turned(1), true},
        {"small, scaled over the canvas", 3, 8, overCanvas, false},
        {"small, scaled over the canvas", 24, 8, overCanvas, true},
        {"small, scaled over the canvas and turned", 3, 8, turned(1, 320.0 / 8, 180.0 / 8), false},
        {"small, scaled over the canvas and turned", 8, 8, turned(1, 320.0 / 8, 180.0 / 8), true},
        {"small, sweeping over the canvas between its keys", 24, 8, sweeping, true},
        {"all but a sliver off the canvas", 100, 0, offCanvas, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " × " + std::to_string(c.layers));
        EditorRenderPlan plan = clipPlan();
        const RenderRect frame = c.side > 0 ? RenderRect{(320 - c.side) / 2, (180 - c.side) / 2, c.side, c.side} : RenderRect{0, 0, 320, 180};
        for (int i = 0; i < c.layers; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "layer%03d", i);
            plan.visualLayers.push_back({id, 1, {seconds(0), seconds(1)},
                                         visual_content::Shape{{RenderShapeKind::rectangle, RenderColor{0, 0, 1, 0.5}, RenderColor::clear(), 0}},
                                         {frame, RenderContentMode::fit, 0}, c.transform, constant(1)});
        }
        try {
            static_cast<void>(RenderCompositionBuilder::makeRasterOverlayTree(plan, *session, {}, nullptr, defaultKeptImageBytes, 0));
            EXPECT_FALSE(c.refused);
        } catch (const RenderCompositionBuildError& error) {
            EXPECT_TRUE(c.refused) << error.message();
            EXPECT_EQ(error.kind(), RenderCompositionBuildError::Kind::rasterLayersTooLargeForFrame);
            EXPECT_TRUE(error.message().starts_with("Raster layer layer0")) << error.message();
            EXPECT_NE(error.message().find("At 0.00 s the raster layers showing cost as much to draw as "), std::string::npos)
                << error.message();
        }
    }
}

// Decoded images count in the export's plan beside the layers' pictures: those kept for the
// layers that show the file and the one being decoded (here the 64 × 64 red one, in its
// decoder's format and as BGRA). The build reads each file once; its picture is kept for the
// layers only while the kept pictures fit their bound, else decoded again for each.
TEST_F(RasterLayerBudgetTest, DecodedImagesAreCountedAndKeptOnlyWithinTheirBound) {
    const auto layers = [](bool pictures) {
        EditorRenderPlan plan = clipPlan();
        const std::vector<std::string> shown = {"red", "blue", "red", "blue"};
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const RenderVisualLayout layout{RenderRect{50.0 * static_cast<double>(i), 0, 40, 40}, RenderContentMode::fit, 0};
            const std::string id = "layer" + std::to_string(i);
            const auto z = static_cast<std::int64_t>(i + 1);
            if (pictures) {
                plan.visualLayers.push_back({id, z, {seconds(0), seconds(1)}, visual_content::Image{shown[i]}, layout, still(), constant(1)});
            } else {
                plan.visualLayers.push_back({id, z, {seconds(0), seconds(1)},
                                             visual_content::Shape{{RenderShapeKind::rectangle, RenderColor::white(),
                                                                    RenderColor::clear(), 0}},
                                             layout, still(), constant(1)});
            }
        }
        return plan;
    };
    const auto session = resolver().openSession({"clip", "red", "blue"});
    const auto sized = [&](const EditorRenderPlan& plan) {
        std::int64_t bytes = -1;
        static_cast<void>(RenderCompositionBuilder::makeRasterOverlayTree(plan, *session, [&](std::int64_t b) { bytes = b; }));
        return bytes;
    };
    EXPECT_EQ(sized(layers(true)) - sized(layers(false)), (64 * 64 + 32 * 32) * 4 + 64 * 64 * (8 + 4));

    struct Case {
        std::int64_t keptBytes;
        std::uint64_t decodes;
    };
    for (const Case& c : {Case{defaultKeptImageBytes, 0}, Case{64 * 64 * 4, 2}, Case{0, 4}}) {
        // The build reads each file through once, to refuse one that is no picture.
        std::uint64_t before = platform::MediaFileReader::filesOpened();
        const auto tree = RenderCompositionBuilder::makeRasterOverlayTree(layers(true), *session, {}, nullptr, c.keptBytes);
        EXPECT_EQ(platform::MediaFileReader::filesOpened() - before, 2u) << c.keptBytes;
        ASSERT_TRUE(tree.has_value());
        ASSERT_EQ(tree->layers.size(), 4u);
        // The layers are drawn as the frames show them, in order.
        before = platform::MediaFileReader::filesOpened();
        RasterOverlayPictures pictures(*tree, session->readPolicy());
        const std::vector<RasterOverlayPictures::Shown> shown = pictures.at(seconds(0));
        EXPECT_EQ(platform::MediaFileReader::filesOpened() - before, c.decodes) << c.keptBytes;
        ASSERT_EQ(shown.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(shown[i].layer, &tree->layers[i]);
            const platform::PixelBuffer& picture = shown[i].picture;
            const std::uint8_t* centre = picture.row(picture.height() / 2) + (picture.width() / 2) * 4;
            // BGRA: the red pictures on the even layers, the blue ones on the odd.
            EXPECT_GE(centre[i % 2 == 0 ? 2 : 0], 250) << c.keptBytes << " layer " << i;
            EXPECT_LE(centre[i % 2 == 0 ? 0 : 2], 5) << c.keptBytes << " layer " << i;
        }
    }
}

// Once the export's reading is stopped (its cancel, or its memory watch tripping), no further
// layer is drawn and the build ends.
TEST_F(RasterLayerBudgetTest, DrawingEndsOnceTheExportIsStopped) {
    const auto session = resolver().openSession({"clip"});
    EXPECT_THROW(static_cast<void>(RenderCompositionBuilder::makeRasterOverlayTree(
                     withShapes(300), *session, [&](std::int64_t) { session->stopReading(); })),
                 CancellationError);
}

// The memory watch names the most the export grew to, not the first figure over the budget.
TEST_F(RasterLayerBudgetTest, ATrippedWatchNamesTheGrowthReached) {
    RenderMemoryBudget budget;
    budget.bytes = 512LL << 20;
    budget.sampleInterval = std::chrono::milliseconds(1);
    // The start, then just over the budget (the watch trips), then the growth it reached.
    auto samples = std::make_shared<std::atomic<int>>(0);
    budget.residentBytes = [samples] {
        const int sample = samples->fetch_add(1);
        if (sample == 0) return std::int64_t{0};
        if (sample == 1) return (std::int64_t{512} << 20) + (std::int64_t{2} << 20);
        return std::int64_t{3} << 30;
    };
    RenderExportOperation operation(budget);
    try {
        static_cast<void>(operation.exportPlan(withShapes(3), resolver(), output / "out.mp4", settings()));
        ADD_FAILURE() << "exported";
    } catch (const RenderExportError& error) {
        EXPECT_EQ(error.message(), "The export needs about 3072 MB of memory, more than its budget of 512 MB.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(output));
}

// Text made to be expensive to lay out: 64 KB without a break in a layer 100 pixels wide, and
// "a" with 100,000 accents. Each is drawn, as far as the layer shows it.
TEST_F(RasterLayerBudgetTest, TextsWithoutBreaksOrWithEndlessClustersAreDrawn) {
    std::string accented = "a";
    for (int i = 0; i < 100'000; ++i) accented += "\xCC\x81";
    EditorRenderPlan plan = clipPlan();
    plan.visualLayers.push_back(textLayer("unbroken", std::string(64 * 1024, 'w'), {0, 0, 100, 180}));
    plan.visualLayers.push_back(textLayer("accents", accented, {120, 0, 100, 180}));
    const auto session = resolver().openSession({"clip"});
    const auto tree = RenderCompositionBuilder::makeRasterOverlayTree(plan, *session);
    ASSERT_TRUE(tree.has_value());
    RasterOverlayPictures pictures(*tree, session->readPolicy());
    for (std::size_t index = 0; index < tree->layers.size(); ++index) {
        const platform::PixelBuffer picture = pictures.draw(index);
        int inked = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) inked += picture.row(y)[x * 4 + 3] != 0 ? 1 : 0;
        }
        EXPECT_GT(inked, 20) << tree->layers[index].id;
    }
}

}  // namespace
}  // namespace zentavo::render
