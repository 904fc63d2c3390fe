/*
 * Checks how a corner radius changes the alpha of a drawn raster layer, and what a composed frame
 * shows where the corners are cut away. The suite generates one green image and one blue clip, and
 * the tests open their own sessions on them. A layer under test is placed in a plan above the
 * clip, then followed either through the overlay tree to its single picture or through the
 * composition reader to a finished frame. Probes of a picture count from the corner of the layer's
 * frame, while probes of a composed frame count from the canvas corner.
 */
#include "Platform/Graphics/PixelBuffer.h"
#include "ZentavoEditorRender/Composition/RasterOverlayPictures.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Composition/RenderCompositionReader.h"
#include "ZentavoEditorRender/Media/RenderMediaFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace zentavo::render {
namespace {

using namespace testing;

// Corner radii of raster layers: an image is cut to its frame's rounded shape, a text box's
// background is rounded, a shape's path is not.
class RasterCornerTest : public ::testing::Test {
protected:
    // The folder has to be assigned first, as both media files are written into it. A failed
    // ASSERT_TRUE leaves this function at once, so the second file isn't attempted after the first
    // fails.
    static void SetUpTestSuite() {
        folder = makeTemporaryFolder("raster-corners");
        // A green picture twice as wide as high, and a blue clip to lay it over.
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=0x00ff00:s=40x20 -frames:v 1", folder / "green.png"));
        // The clip has the 160x90 size and the 30 fps of the plan, so stretching it over the
        // canvas doesn't distort it.
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=blue:s=160x90:r=30:d=1 -c:v libx264 -pix_fmt yuv420p",
                                   folder / "blue.mp4"));
    }
    static void TearDownTestSuite() {
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, so leftover files can't fail the suite.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The resolver is a temporary that is gone once this returns; the tests hold the session
    // through the shared pointer.
    static std::shared_ptr<RenderAssetSession> session() {
        return DictionaryRenderAssetResolver({{"green", folder / "green.png"}, {"blue", folder / "blue.mp4"}})
            .openSession({"green", "blue"});
    }

    // Static because the suite-level set-up and tear-down are static and share the folder with
    // session().
    static inline std::filesystem::path folder;
};

// The 1 stacks the layer above the clip, which has 0. The radius is passed on unchanged, negative,
// infinite or NaN included, so that the drawing code has to deal with it.
RenderVisualLayer rasterLayer(RenderVisualContent content, RenderRect frame, RenderContentMode mode, double radius) {
    return {"raster", 1, {seconds(0), seconds(1)}, std::move(content), {frame, mode, radius}, still(), constant(1)};
}

RenderVisualLayer imageLayer(RenderRect frame, RenderContentMode mode, double radius) {
    return rasterLayer(visual_content::Image{"green"}, frame, mode, radius);
}

RenderVisualLayer clipUnder() {
    return {"clip", 0, {seconds(0), seconds(1)}, visual_content::Video{"blue", {seconds(0), seconds(1)}},
            {std::nullopt, RenderContentMode::stretch, 0}, still(), constant(1)};
}

EditorRenderPlan planWith(RenderVisualLayer raster) { return {{160, 90}, 30, RenderColor::black(), {clipUnder(), std::move(raster)}, {}}; }

// The drawn picture of the plan's one raster layer.
platform::PixelBuffer pictureOf(const RenderVisualLayer& layer, const RenderAssetSession& assets) {
    // The clip is a video and gets no raster picture, so the layer under test is at index 0 of the
    // tree.
    const auto tree = RenderCompositionBuilder::makeRasterOverlayTree(planWith(layer), assets);
    // ASSERT_TRUE can't be used in a function that returns a value, so a missing tree is recorded
    // here and an empty buffer returned.
    EXPECT_TRUE(tree.has_value());
    return tree ? RasterOverlayPictures(*tree, assets.readPolicy()).draw(0) : platform::PixelBuffer();
}

// Pixels are four bytes in BGRA order, alpha last: for x = 2 it is byte 11 of the row.
int alphaAt(const platform::PixelBuffer& picture, int x, int y) { return picture.row(y)[x * 4 + 3]; }

// Sizes are compared first so that memcmp stays inside both buffers. Going row by row over width *
// 4 bytes leaves any padding at the row ends out of the comparison.
bool samePixels(const platform::PixelBuffer& a, const platform::PixelBuffer& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * 4) != 0) return false;
    }
    return true;
}

// A point in the picture's own pixels: a 100x60 frame spans 0 to 99 across and 0 to 59 down,
// wherever it lies on the canvas.
struct Probe {
    int x;
    int y;
    bool opaque;  // fully opaque, else fully transparent
};

TEST_F(RasterCornerTest, AnImageIsCutToItsFramesRoundedCorners) {
    const auto assets = session();
    const RenderRect wide{10, 10, 100, 60};
    const RenderRect square{10, 10, 60, 60};
    struct Case {
        const char* name;
        RenderVisualLayer layer;
        std::vector<Probe> probes;
    };
    // Probes keep clear of the antialiased rim. With radius 10 the arc's centre is (10, 10): pixel
    // (1, 1) has its middle 8.5 away on both axes, about 12.0 in all, so it is cut; pixel (4, 4)
    // is about 7.8 away and stays. Radius 1000 acts as 30, half of 60, which puts (5, 5) about
    // 34.6 from (30, 30) and outside. Filling the square scales the 40x20 image by 3 to 120x60,
    // and the excess width is cropped.
    const std::vector<Case> cases{
        {"no radius keeps the corners", imageLayer(wide, RenderContentMode::stretch, 0),
         {{0, 0, true}, {99, 0, true}, {0, 59, true}, {99, 59, true}}},
        {"radius 10 cuts every corner and keeps the edges between them",
         imageLayer(wide, RenderContentMode::stretch, 10),
         {{0, 0, false}, {1, 1, false}, {99, 0, false}, {0, 59, false}, {98, 58, false}, {10, 0, true},
          {89, 59, true}, {0, 10, true}, {99, 49, true}, {50, 30, true}, {4, 4, true}}},
        {"a radius beyond half the shorter side makes the short sides round",
         imageLayer(wide, RenderContentMode::stretch, 1000),
         {{0, 0, false}, {5, 5, false}, {94, 54, false}, {50, 0, true}, {50, 59, true}, {15, 30, true}}},
        // The cut follows the frame: the letterboxed picture fills rows 15 to 44 and reaches no
        // corner, so its own corners stay.
        {"a fitted image is cut by the frame, not at its own edges", imageLayer(square, RenderContentMode::fit, 10),
         {{0, 0, false}, {0, 15, true}, {59, 15, true}, {0, 44, true}, {30, 30, true}}},
        {"a filled image is cropped to the frame and then rounded", imageLayer(square, RenderContentMode::fill, 10),
         {{0, 0, false}, {59, 59, false}, {30, 0, true}, {0, 30, true}, {30, 30, true}}},
        {"a text box's background is rounded",
         rasterLayer(visual_content::Text{{"", std::nullopt, 12, RenderColor::black(), RenderColor::white(),
                                           RenderTextAlignment::leading}},
                     wide, RenderContentMode::fit, 10),
         {{0, 0, false}, {99, 59, false}, {50, 30, true}}},
        {"a text box with a radius that is no number keeps its background",
         rasterLayer(visual_content::Text{{"", std::nullopt, 12, RenderColor::black(), RenderColor::white(),
                                           RenderTextAlignment::leading}},
                     wide, RenderContentMode::fit, std::numeric_limits<double>::quiet_NaN()),
         {{0, 0, true}, {50, 30, true}}},
        {"a rectangle shape keeps its square corners",
         rasterLayer(visual_content::Shape{{RenderShapeKind::rectangle, RenderColor::white(), RenderColor::clear(), 0}},
                     wide, RenderContentMode::fit, 10),
         {{0, 0, true}, {99, 59, true}}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const platform::PixelBuffer picture = pictureOf(entry.layer, *assets);
        // Stops before alphaAt reads rows of an empty picture.
        ASSERT_FALSE(picture.isEmpty());
        for (const Probe& probe : entry.probes) {
            // The match is exact, so a new probe on a partly covered edge pixel would fail either
            // way.
            EXPECT_EQ(alphaAt(picture, probe.x, probe.y), probe.opaque ? 255 : 0) << "at " << probe.x << ", " << probe.y;
        }
    }
}

TEST_F(RasterCornerTest, RadiiOutsideTheUsefulRangeActLikeItsEnds) {
    const auto assets = session();
    const RenderRect wide{10, 10, 100, 60};
    const auto picture = [&](double radius) {
        return pictureOf(imageLayer(wide, RenderContentMode::stretch, radius), *assets);
    };
    // The two ends of the range: no rounding, and half the 60-pixel shorter side.
    const platform::PixelBuffer square = picture(0);
    const platform::PixelBuffer halfSide = picture(30);
    // Without this difference the comparisons below would also pass if the radius had no effect at
    // all.
    EXPECT_FALSE(samePixels(square, halfSide));
    struct Case {
        double radius;
        const platform::PixelBuffer* expected;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // 30.5 lies just past the upper end. NaN needs its own entry because it fails every ordered
    // comparison, so a plain clamp can let it through; it is expected to act like 0.
    for (const Case& entry : std::vector<Case>{{-5, &square},
                                               {-infinity, &square},
                                               {std::numeric_limits<double>::quiet_NaN(), &square},
                                               {30.5, &halfSide},
                                               {1000, &halfSide},
                                               {infinity, &halfSide}}) {
        SCOPED_TRACE(entry.radius);
        EXPECT_TRUE(samePixels(picture(entry.radius), *entry.expected));
    }
}

TEST_F(RasterCornerTest, TheVideoShowsThroughTheCutCornersOfAComposedFrame) {
    const auto assets = session();
    // The frame covers columns 20 to 119 and rows 10 to 69. The middle of its corner pixel (20,
    // 10) is about 16.3 from the arc's centre at (32, 22), beyond the radius of 12, so the clip
    // shows there in full.
    const EditorRenderPlan plan = planWith(imageLayer({20, 10, 100, 60}, RenderContentMode::stretch, 12));
    RenderVideoCompositionReader reader(RenderCompositionBuilder::build(plan, *assets), {seconds(0), seconds(1)});
    const platform::PixelBuffer frame = reader.frame(0);
    const auto rgbAt = [&](int x, int y) {
        // Rows are BGRA, so bytes 2, 1 and 0 are read to give red, green and blue.
        const std::uint8_t* pixel = frame.row(y) + static_cast<std::ptrdiff_t>(x) * 4;
        return Rgb{pixel[2], pixel[1], pixel[0]};
    };
    const Rgb blue{0, 0, 255};
    const Rgb green{0, 255, 0};
    struct Case {
        int x;
        int y;
        Rgb expected;
    };
    // The frame's two outermost corner pixels, its middle, the middle of its top edge, outside.
    for (const Case& entry : std::vector<Case>{{20, 10, blue}, {119, 69, blue}, {70, 40, green}, {70, 10, green}, {5, 5, blue}}) {
        // Compared with a tolerance, as the clip's blue has been through lossy H.264 and a YUV
        // conversion.
        EXPECT_TRUE(near(rgbAt(entry.x, entry.y), entry.expected))
            << "at " << entry.x << ", " << entry.y << ": " << rgbAt(entry.x, entry.y);
    }
}

}  // namespace
}  // namespace zentavo::render
