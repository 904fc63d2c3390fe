#include "Platform/Graphics/PixelBuffer.h"
#include "ZentavoEditorRender/Composition/RasterOverlayPictures.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Composition/RenderCompositionReader.h"
#include "ZentavoEditorRender/Media/RenderMediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zentavo::render {
namespace caption_cues {

using namespace testing;

// Caption cues become one text layer each, back to back. Each picture is drawn when its cue
// first shows and let go after its last frame: what a frame shows is what the cue alone over
// the same clip showed, and the pictures held at once do not grow with the number of cues.
class CaptionCueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = makeTemporaryFolder("caption-cues");
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i testsrc2=s=160x90:r=30:d=2 -c:v libx264 -pix_fmt yuv420p", folder / "clip.mp4"));
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::shared_ptr<RenderAssetSession> session() {
        return DictionaryRenderAssetResolver({{"clip", folder / "clip.mp4"}}).openSession({"clip"});
    }

    // A cue in the caption band from frame `first` for `frames` frames (at 30 per second).
    static RenderVisualLayer cue(int index, int first, int frames, const RenderColor& box) {
        RenderTextContent text{"Cue " + std::to_string(index), std::nullopt, 14, RenderColor::white(), box,
                               RenderTextAlignment::center};
        return {"item.caption." + std::to_string(index), 1,
                {RenderTime(RenderTime::timescale / 30 * first), RenderTime(RenderTime::timescale / 30 * frames)},
                visual_content::Text{std::move(text)}, {RenderRect{12, 66, 136, 20}, RenderContentMode::fit, 6}, still(),
                constant(1)};
    }

    static EditorRenderPlan planWith(std::vector<RenderVisualLayer> cues) {
        RenderVisualLayer clip{"clip", 0, {seconds(0), seconds(2)}, visual_content::Video{"clip", {seconds(0), seconds(2)}},
                               {std::nullopt, RenderContentMode::stretch, 0}, still(), constant(1)};
        EditorRenderPlan plan{{160, 90}, 30, RenderColor::black(), {std::move(clip)}, {}};
        for (RenderVisualLayer& layer : cues) plan.visualLayers.push_back(std::move(layer));
        return plan;
    }

    // Every frame of the plan, in order.
    static std::vector<platform::PixelBuffer> framesOf(const EditorRenderPlan& plan, const RenderAssetSession& assets) {
        RenderVideoCompositionReader reader(RenderCompositionBuilder::build(plan, assets), {seconds(0), seconds(2)});
        std::vector<platform::PixelBuffer> frames;
        for (std::int64_t index = 0; index < reader.frameCount(); ++index) frames.push_back(reader.frame(index));
        return frames;
    }

    static bool samePixels(const platform::PixelBuffer& a, const platform::PixelBuffer& b) {
        if (a.width() != b.width() || a.height() != b.height()) return false;
        for (int y = 0; y < a.height(); ++y) {
            if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * 4) != 0) return false;
        }
        return true;
    }

    static inline std::filesystem::path folder;
};

// Three cues back to back (frames 0-9, 10-19, 20-24), then none: every frame is the one the
// cue it falls in makes alone, and from frame 25 on the clip shows bare.
TEST_F(CaptionCueTest, EachFrameShowsItsOwnCueAndNothingAfterTheLast) {
    const auto assets = session();
    const std::vector<RenderVisualLayer> cues = {cue(0, 0, 10, RenderColor{1, 0, 0, 0.8}),
                                                 cue(1, 10, 10, RenderColor{0, 1, 0, 0.8}),
                                                 cue(2, 20, 5, RenderColor{0, 0, 1, 0.8})};
    const std::vector<platform::PixelBuffer> together = framesOf(planWith(cues), *assets);
    const std::vector<platform::PixelBuffer> bare = framesOf(planWith({}), *assets);
    std::vector<std::vector<platform::PixelBuffer>> alone;
    for (const RenderVisualLayer& layer : cues) alone.push_back(framesOf(planWith({layer}), *assets));
    ASSERT_EQ(together.size(), 60u);

    struct Case {
        int frame;
        int shownCue;  // -1: none
    };
    for (const Case c : {Case{0, 0}, Case{9, 0}, Case{10, 1}, Case{19, 1}, Case{20, 2}, Case{24, 2}, Case{25, -1}, Case{59, -1}}) {
        const auto index = static_cast<std::size_t>(c.frame);
        const platform::PixelBuffer& expected = c.shownCue < 0 ? bare[index] : alone[static_cast<std::size_t>(c.shownCue)][index];
        EXPECT_TRUE(samePixels(together[index], expected)) << "frame " << c.frame;
        // And the cue is there at all: the frame differs from the bare clip exactly while a cue shows.
        EXPECT_EQ(!samePixels(together[index], bare[index]), c.shownCue >= 0) << "frame " << c.frame;
    }
}

// A thousand cues hold one picture at a time while the frames are drawn, and the export's plan
// counts the pictures held at once (a cue's and those of the frames prepared ahead), not a
// thousand.
TEST_F(CaptionCueTest, PicturesHeldDoNotGrowWithTheNumberOfCues) {
    const auto assets = session();
    // Each 2 ms long, back to back over the two seconds: one of them shows at each frame.
    std::vector<RenderVisualLayer> cues;
    for (int i = 0; i < 1000; ++i) {
        RenderVisualLayer layer = cue(i, 0, 1, RenderColor{0, 0, 0, 0.7});
        layer.timelineRange = {RenderTime(RenderTime::timescale / 500 * i), RenderTime(RenderTime::timescale / 500)};
        cues.push_back(std::move(layer));
    }
    const EditorRenderPlan plan = planWith(cues);
    const auto tree = RenderCompositionBuilder::makeRasterOverlayTree(plan, *assets);
    ASSERT_TRUE(tree.has_value());
    const std::int64_t onePicture = tree->layers.front().pictureBytes();
    EXPECT_LE(tree->heldPictureBytes, 40 * onePicture);

    RasterOverlayPictures pictures(*tree, assets->readPolicy());
    std::size_t mostHeld = 0;
    std::size_t framesWithACue = 0;
    for (int frame = 0; frame < 60; ++frame) {
        const auto shown = pictures.at(RenderTime(RenderTime::timescale / 30 * frame));
        mostHeld = std::max(mostHeld, pictures.heldCount());
        framesWithACue += shown.empty() ? 0 : 1;
        for (const auto& one : shown) EXPECT_FALSE(one.picture.isEmpty());
    }
    EXPECT_EQ(mostHeld, 1u);
    EXPECT_EQ(framesWithACue, 60u);
    // Past the last cue nothing is held.
    static_cast<void>(pictures.at(seconds(2)));
    EXPECT_EQ(pictures.heldCount(), 0u);
    EXPECT_EQ(pictures.heldBytes(), 0);
}

// What a cue holds for the whole export is its words, its keys and a look it shares with the
// cues alike: a still cue keeps its two ends however long it shows, an animated one also the
// instants where a value turns. Across a fade the frames still show it in between: half-way
// in, half of the cue over the clip.
TEST_F(CaptionCueTest, ACueHoldsItsWordsAndOnlyTheInstantsWhereItsValuesTurn) {
    const auto linear = [](std::vector<std::pair<double, double>> points) {
        RenderScalarAnimation animation{points.front().second, {}};
        for (const auto& [at, value] : points) animation.keyframes.push_back({seconds(at), value, RenderInterpolation::linear});
        return animation;
    };
    // Green over the clip's red there.
    RenderVisualLayer fading = cue(0, 0, 60, RenderColor{0, 1, 0, 0.8});
    fading.opacity = linear({{0, 0}, {0.5, 1}, {2, 1}});
    RenderVisualLayer sliding = cue(0, 0, 60, RenderColor{1, 0, 0, 0.8});
    sliding.transform.translationX = linear({{0, 0}, {1, 40}, {2, 40}});
    struct Case {
        const char* name;
        RenderVisualLayer layer;
        std::size_t keys;
    };
    const auto assets = session();
    for (const Case& c : {Case{"a still cue of one frame", cue(0, 0, 1, RenderColor{1, 0, 0, 0.8}), 2},
                          Case{"a still cue of two seconds", cue(0, 0, 60, RenderColor{1, 0, 0, 0.8}), 2},
                          Case{"a cue fading in over half a second", fading, 3},
                          Case{"a cue sliding for a second, then still", sliding, 3}}) {
        const auto tree = RenderCompositionBuilder::makeRasterOverlayTree(planWith({c.layer}), *assets);
        ASSERT_TRUE(tree.has_value());
        EXPECT_EQ(tree->layers.front().keys.size(), c.keys) << c.name;
    }

    // Cues alike but for their words share one look, and each still shows its own words.
    const auto alike = RenderCompositionBuilder::makeRasterOverlayTree(
        planWith({cue(1, 0, 30, RenderColor{0, 1, 0, 0.8}), cue(2, 30, 30, RenderColor{0, 1, 0, 0.8})}), *assets);
    ASSERT_TRUE(alike.has_value());
    EXPECT_EQ(alike->layers[0].look, alike->layers[1].look);
    RasterOverlayPictures pictures(*alike, assets->readPolicy());
    EXPECT_FALSE(samePixels(pictures.draw(0), pictures.draw(1)));

    RenderVisualLayer full = fading;
    full.opacity = constant(1);
    const std::vector<platform::PixelBuffer> faded = framesOf(planWith({fading}), *assets);
    const std::vector<platform::PixelBuffer> shown = framesOf(planWith({full}), *assets);
    const std::vector<platform::PixelBuffer> bare = framesOf(planWith({}), *assets);
    // In the cue's box, clear of its text.
    const auto channel = [](const platform::PixelBuffer& frame, int index) { return static_cast<int>(frame.row(76)[20 * 4 + index]); };
    for (const int frame : {0, 7, 15, 30}) {
        const double opacity = std::min(1.0, frame / 30.0 / 0.5);
        const auto index = static_cast<std::size_t>(frame);
        for (int c = 0; c < 3; ++c) {
            const double expected = channel(bare[index], c) + opacity * (channel(shown[index], c) - channel(bare[index], c));
            EXPECT_NEAR(channel(faded[index], c), expected, 3) << "frame " << frame << ", channel " << c;
        }
    }
}

}  // namespace caption_cues
}  // namespace zentavo::render
