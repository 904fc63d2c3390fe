/*
 * Checks how a plan and an instant become a list of resolved layers. Each test builds a plan with
 * the fixtures, resolves it at a chosen time and inspects the result: which layers are present,
 * the values their animations have there, and their order.
 */
#include "ZentavoEditorRender/RenderPlan/PlanFixtures.h"
#include "ZentavoEditorRender/RenderPlan/RenderFrameResolver.h"

#include <gtest/gtest.h>

namespace zentavo::render {
namespace {

using namespace testing;

std::vector<std::string> ids(const std::vector<ResolvedVisualLayer>& layers) {
    std::vector<std::string> result;
    for (const auto& layer : layers) result.push_back(layer.id);
    return result;
}

TEST(RenderFrameResolverTest, KeepsLayersPresentAtTheInstantEvaluatedAtLocalTime) {
    // The layer covers ticks 100 to 199: 99 is before it and 200 is already past its end. Its
    // keyframes count from the layer's own start, so instant 199 is read at local time 99, giving
    // opacity 0.99 and translation 99.
    RenderVisualLayer layer = visualLayer("v", video("A"), 100, 100);
    layer.opacity = {0, {{RenderTime(0), 0, RenderInterpolation::linear}, {RenderTime(99), 0.99, {}}}};
    layer.transform.translationX = {0, {{RenderTime(0), 0, RenderInterpolation::linear}, {RenderTime(100), 100, {}}}};
    const EditorRenderPlan p = plan({layer});

    for (std::int64_t absent : {99, 200}) EXPECT_TRUE(RenderFrameResolver::layers(p, RenderTime(absent)).empty());
    const auto atStart = RenderFrameResolver::layers(p, RenderTime(100));
    ASSERT_EQ(atStart.size(), 1u);
    // Opacity 0 does not remove a layer from the result; presence depends on time.
    EXPECT_EQ(atStart[0].opacity, 0);
    const auto atEnd = RenderFrameResolver::layers(p, RenderTime(199));
    ASSERT_EQ(atEnd.size(), 1u);
    EXPECT_DOUBLE_EQ(atEnd[0].opacity, 0.99);
    EXPECT_EQ(atEnd[0].transform, (RenderTransform{{99, 0}, 1, 1, 0}));
    EXPECT_EQ(atEnd[0].content, layer.content);
    EXPECT_TRUE(RenderFrameResolver::layers(plan({}), RenderTime(0)).empty());
}

TEST(RenderFrameResolverTest, ClampsOpacity) {
    const struct {
        double opacity;
        double resolved;
    } cases[] = {{1.7, 1}, {-0.2, 0}, {0.4, 0.4}};
    for (const auto& c : cases) {
        RenderVisualLayer layer = visualLayer("v", video("A"), 0, 10);
        layer.opacity.defaultValue = c.opacity;
        EXPECT_EQ(RenderFrameResolver::layers(plan({layer}), RenderTime(0))[0].opacity, c.resolved);
    }
}

TEST(RenderFrameResolverTest, SortsByZIndexThenIdThenListOrder) {
    RenderVisualLayer firstTwin = visualLayer("t", textContent("first"), 0, 10, 5);
    RenderVisualLayer secondTwin = visualLayer("t", textContent("second"), 0, 10, 5);
    const EditorRenderPlan p = plan({visualLayer("b", video("A"), 0, 10, 2), visualLayer("z", video("A"), 0, 10, 1),
                                     secondTwin, visualLayer("a", video("A"), 0, 10, 2), firstTwin,
                                     visualLayer("layer2", video("A"), 0, 10, 3),
                                     visualLayer("layer10", video("A"), 0, 10, 3),
                                     visualLayer("Z", video("A"), 0, 10, 3)});
    // zIndex comes first, then the id by character code rather than by number or letter case: Z
    // precedes layer10, and layer10 precedes layer2.
    const auto layers = RenderFrameResolver::layers(p, RenderTime(5));
    EXPECT_EQ(ids(layers), (std::vector<std::string>{"z", "a", "b", "Z", "layer10", "layer2", "t", "t"}));
    // The twins tie on zIndex and id, so the one listed first in the plan stays first, whatever
    // the variable names say.
    EXPECT_EQ(layers[6].content, secondTwin.content);

    // A decomposed accent sorts as its composed form (U+00E9, after "z"), not as a plain "e".
    const EditorRenderPlan accented = plan({visualLayer("e\xCC\x81", video("A"), 0, 10), visualLayer("z", video("A"), 0, 10)});
    // The returned id keeps its decomposed bytes; composition affects the comparison alone.
    EXPECT_EQ(ids(RenderFrameResolver::layers(accented, RenderTime(0))), (std::vector<std::string>{"z", "e\xCC\x81"}));
}

}  // namespace
}  // namespace zentavo::render
