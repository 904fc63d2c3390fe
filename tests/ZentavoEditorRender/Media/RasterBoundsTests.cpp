#include "Platform/Graphics/BitmapCanvas.h"
#include "Platform/Graphics/PixelBuffer.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Composition/RenderCompositionReader.h"
#include "ZentavoEditorRender/Media/RenderMediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace zentavo::render {
namespace raster_bounds {

using namespace testing;

// A raster layer is drawn only where the canvas can show it; what the canvas shows is what the
// whole layer drawn at its full size showed.
class RasterBoundsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = makeTemporaryFolder("raster-bounds");
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=blue:s=160x90:r=30:d=1 -c:v libx264 -pix_fmt yuv420p",
                                   folder / "blue.mp4"));
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::shared_ptr<RenderAssetSession> session() {
        return DictionaryRenderAssetResolver({{"blue", folder / "blue.mp4"}}).openSession({"blue"});
    }

    static inline std::filesystem::path folder;
};

RenderVisualLayer clipUnder() {
    return {"clip", 0, {seconds(0), seconds(1)}, visual_content::Video{"blue", {seconds(0), seconds(1)}},
            {std::nullopt, RenderContentMode::stretch, 0}, still(), constant(1)};
}

EditorRenderPlan planWith(std::vector<RenderVisualLayer> rasters) {
    EditorRenderPlan plan{{160, 90}, 30, RenderColor::black(), {clipUnder()}, {}};
    for (RenderVisualLayer& layer : rasters) plan.visualLayers.push_back(std::move(layer));
    return plan;
}

RenderTransformAnimation fixed(RenderTransform values) {
    return {constant(values.translation.x), constant(values.translation.y), constant(values.scaleX), constant(values.scaleY),
            constant(values.rotationDegrees)};
}

RenderVisualLayer shape(RenderShapeKind kind, RenderRect frame, RenderTransform values = RenderTransform::identity()) {
    return {"shape", 1, {seconds(0), seconds(1)},
            visual_content::Shape{{kind, RenderColor{0.9, 0.2, 0.1, 1}, RenderColor{1, 1, 1, 0.8}, 6}},
            {frame, RenderContentMode::fit, 0}, fixed(values), constant(1)};
}

platform::RgbaColor rgba(const RenderColor& colour) { return {colour.red, colour.green, colour.blue, colour.alpha}; }

// The layer drawn whole into a picture of its frame's size.
platform::PixelBuffer wholePicture(const RenderVisualLayer& layer) {
    const RenderRect frame = *layer.layout.frame;
    platform::PixelBuffer picture = platform::PixelBuffer::allocate(static_cast<int>(std::ceil(frame.width)),
                                                                    static_cast<int>(std::ceil(frame.height)));
    picture.fill(0);
    platform::BitmapCanvas canvas(picture);
    if (const auto* text = std::get_if<visual_content::Text>(&layer.content)) {
        const RenderTextContent& content = text->content;
        canvas.drawTextBox(content.text, platform::FontSpec{"Sans", false, content.fontSize}, rgba(content.foregroundColor),
                           rgba(content.backgroundColor), 0, 0, frame.width, frame.height, platform::TextBoxAlignment::left,
                           layer.layout.cornerRadius);
    } else {
        const RenderShapeContent& content = std::get<visual_content::Shape>(layer.content).content;
        canvas.drawShape(content.kind == RenderShapeKind::ellipse, 0, 0, frame.width, frame.height, rgba(content.fillColor),
                         rgba(content.strokeColor), content.strokeWidth);
    }
    return picture;
}

// Pixels of which a channel differs by more than `tolerance`.
int differingPixels(const platform::PixelBuffer& a, const platform::PixelBuffer& b, int tolerance) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width() * 4; x += 4) {
            bool differs = false;
            for (int channel = 0; channel < 4; ++channel) differs = differs || std::abs(a.row(y)[x + channel] - b.row(y)[x + channel]) > tolerance;
            differing += differs ? 1 : 0;
        }
    }
    return differing;
}

// Frames are composed in order, from the first.
platform::PixelBuffer frameOf(const EditorRenderPlan& plan, int index, const RenderAssetSession& assets) {
    RenderVideoCompositionReader reader(RenderCompositionBuilder::build(plan, assets), {seconds(0), seconds(1)});
    for (int skipped = 0; skipped < index; ++skipped) static_cast<void>(reader.frame(skipped));
    return reader.frame(index);
}

// The plan's frame `index` next to the clip's frame with the layer drawn whole over it as the
// compositor lays a layer (moved ones on whole pixels, others resampled): pixels that differ.
// Moved layers show the very same pixels; a resampled one may differ by a level or two along
// its antialiased edges, as cairo rounds the sampling of a picture placed from another corner
// differently.
int differingFromWholeLayer(const RenderVisualLayer& layer, int index, const RenderAssetSession& assets) {
    const RenderTransform values = layer.transform.value(RenderTime::fromSeconds(index / 30.0));
    RasterOverlayLayer whole;
    whole.frame = *layer.layout.frame;
    const AffineTransform placement = whole.placement(values);
    const bool moved = placement.a == 1 && placement.b == 0 && placement.c == 0 && placement.d == 1;
    platform::PixelBuffer expected = frameOf(planWith({}), index, assets);
    platform::BitmapCanvas(expected).drawImageTransformed(
        wholePicture(layer), moved ? AffineTransform::translation(std::round(placement.tx), std::round(placement.ty)) : placement, 1);
    return differingPixels(frameOf(planWith({layer}), index, assets), expected, moved ? 0 : 2);
}

// The picture of the plan's one raster layer holds fewer pixels than the whole layer.
void expectCutToTheCanvas(const RenderVisualLayer& layer, const RenderAssetSession& assets) {
    const auto tree = RenderCompositionBuilder::makeRasterOverlayTree(planWith({layer}), assets);
    ASSERT_TRUE(tree.has_value());
    const RasterOverlayLayer& drawn = tree->layers.at(0);
    EXPECT_LT(static_cast<double>(drawn.pictureWidth) * drawn.pictureHeight,
              std::ceil(layer.layout.frame->width) * std::ceil(layer.layout.frame->height));
}

TEST_F(RasterBoundsTest, ALayerPartlyOffTheCanvasShowsThePixelsOfTheWholeLayer) {
    const auto assets = session();
    const RenderVisualLayer text{"text", 1, {seconds(0), seconds(1)},
                                 visual_content::Text{{"Partly off the canvas, wrapped over lines", std::nullopt, 19,
                                                       RenderColor{1, 1, 0, 1}, RenderColor{0.1, 0.6, 0.3, 0.7},
                                                       RenderTextAlignment::leading}},
                                 {RenderRect{90.4, 50.6, 150, 80}, RenderContentMode::fit, 8}, still(), constant(1)};
    const std::vector<std::pair<const char*, RenderVisualLayer>> cases{
        {"an ellipse past the top left edges", shape(RenderShapeKind::ellipse, {-70.5, -40.25, 200, 120})},
        {"a text box past the bottom right edges", text},
        {"a turned and enlarged rectangle past the right edge",
         shape(RenderShapeKind::rectangle, {120, 20, 100, 60}, RenderTransform{{10, -5}, 1.5, 1.2, 30})},
        {"an ellipse thousands of pixels wide", shape(RenderShapeKind::ellipse, {-3000, -1000, 6000, 2100})},
    };
    for (const auto& [name, layer] : cases) {
        SCOPED_TRACE(name);
        expectCutToTheCanvas(layer, *assets);
        EXPECT_EQ(differingFromWholeLayer(layer, 0, *assets), 0);
    }
}

RenderScalarAnimation ramp(double from, double to) {
    return {from, {{seconds(0), from, RenderInterpolation::linear}, {seconds(1), to, RenderInterpolation::linear}}};
}

// What an animated layer shows at any frame was drawn, however far the layer moves.
TEST_F(RasterBoundsTest, AMovingTurningOrGrowingLayerShowsWholeAtEveryFrame) {
    const auto assets = session();
    RenderVisualLayer sliding = shape(RenderShapeKind::ellipse, {-1000, 20, 1200, 50});
    sliding.transform.translationX = ramp(0, 900);
    // Half-way through its quarter turn the canvas's corners reach parts of the square that
    // neither end shows.
    RenderVisualLayer turning = shape(RenderShapeKind::rectangle, {-120, -155, 400, 400});
    turning.transform.rotationDegrees = ramp(0, 90);
    RenderVisualLayer growing = shape(RenderShapeKind::ellipse, {-200, -100, 600, 300});
    growing.transform.scaleX = ramp(0.2, 1.5);
    growing.transform.scaleY = ramp(0.2, 1.5);
    for (const auto& [name, layer] : std::vector<std::pair<const char*, RenderVisualLayer>>{
             {"sliding across", sliding}, {"turning a quarter turn", turning}, {"growing", growing}}) {
        SCOPED_TRACE(name);
        // Both ends, and the middle, where the turning square reaches furthest.
        for (const int index : {0, 15, 29}) EXPECT_EQ(differingFromWholeLayer(layer, index, *assets), 0) << "frame " << index;
    }
    expectCutToTheCanvas(sliding, *assets);
    expectCutToTheCanvas(turning, *assets);
}

// A layer shrunk to a small part of the canvas shows all its width: it is drawn at a lower
// resolution, not at its own.
TEST_F(RasterBoundsTest, ALayerShrunkFarBelowItsSizeIsDrawnAtAboutTheSizeItShows) {
    const auto assets = session();
    const RenderVisualLayer shrunk = shape(RenderShapeKind::ellipse, {-1920, -1955, 4000, 4000}, RenderTransform{{0, 0}, 0.03, 0.03, 0});
    const auto tree = RenderCompositionBuilder::makeRasterOverlayTree(planWith({shrunk}), *assets);
    ASSERT_TRUE(tree.has_value());
    const RasterOverlayLayer& layer = tree->layers.at(0);
    // Every column shows, and the rows the 90-pixel-high canvas reaches.
    EXPECT_EQ(layer.pictureBounds.width, 4000);
    EXPECT_NEAR(layer.pictureBounds.height, 90 / 0.03, 80);
    EXPECT_LE(static_cast<double>(layer.pictureWidth) * layer.pictureHeight, 1024.0 * 1024 * 1.01);

    const platform::PixelBuffer frame = frameOf(planWith({shrunk}), 0, *assets);
    const auto rgbAt = [&](int x, int y) {
        const std::uint8_t* pixel = frame.row(y) + static_cast<std::ptrdiff_t>(x) * 4;
        return Rgb{pixel[2], pixel[1], pixel[0]};
    };
    // The ellipse, 120 pixels across, about the canvas's centre, over the blue clip.
    EXPECT_TRUE(near(rgbAt(80, 45), Rgb{230, 51, 26})) << rgbAt(80, 45);
    EXPECT_TRUE(near(rgbAt(80, 5), Rgb{230, 51, 26})) << rgbAt(80, 5);
    EXPECT_TRUE(near(rgbAt(5, 5), Rgb{0, 0, 255})) << rgbAt(5, 5);
    EXPECT_TRUE(near(rgbAt(150, 45), Rgb{0, 0, 255})) << rgbAt(150, 45);
}

}  // namespace raster_bounds
}  // namespace zentavo::render
