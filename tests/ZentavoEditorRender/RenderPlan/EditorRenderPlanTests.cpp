/*
 * Checks two values that a render plan derives from its layers: its total length and the asset ids
 * it refers to. Muted audio counts towards both.
 */
#include "ZentavoEditorRender/RenderPlan/PlanFixtures.h"

#include <gtest/gtest.h>

namespace zentavo::render {
namespace {

using namespace testing;

TEST(EditorRenderPlanTest, DurationIsTheLatestVisualOrAudioEnd) {
    EXPECT_EQ(plan({}).duration(), RenderTime::zero());

    // The visual layer ends at 3 s and the audio at 5 + 2 = 7 s, so the plan lasts 7 s although
    // that audio is muted.
    EditorRenderPlan withLayers = plan({visualLayer("v", video("A"), 0, 3 * 600'000)},
                                       {audioLayer("a", "A", 5 * 600'000, 2 * 600'000)});
    withLayers.audioLayers[0].muted = true;
    EXPECT_EQ(withLayers.duration(), RenderTime::fromSeconds(7));
}

TEST(EditorRenderPlanTest, ReferencedAssetsComeFromMediaLayersOnly) {
    EditorRenderPlan withLayers = plan({visualLayer("v", video("A"), 0, 10),
                                        visualLayer("i", visual_content::Image{"B"}, 0, 10),
                                        visualLayer("t", textContent("hi"), 0, 10)},
                                       {audioLayer("a", "A", 0, 10)});
    withLayers.audioLayers[0].muted = true;
    EXPECT_EQ(withLayers.referencedAssetIDs(), (std::set<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace zentavo::render
