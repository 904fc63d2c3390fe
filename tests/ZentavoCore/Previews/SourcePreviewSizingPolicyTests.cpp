/*
 * Pins down how a source's size becomes the size of its preview, mostly for a box of 480 x 270.
 * Two tests call aspectFit alone, first with sources that fit and then with sources and boxes that
 * must give no size. The other two go through makeConfiguration, which takes content pixels or a
 * fallback size, fits them into the box carried by the request and adds the stream settings. The
 * tests share no state.
 */
#include "ZentavoCore/Previews/SourcePreviewSizingPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zentavo::core {

namespace source_preview_sizing_policy_tests {
namespace {

TEST(SourcePreviewSizingPolicyTest, FitsSourcesIntoTheBox) {
    struct Case {
        double width;
        double height;
        std::int64_t expectedWidth;
        std::int64_t expectedHeight;
    };
    // The tighter side sets the scale. For 1600 x 1200 that is 270 / 1200 = 0.225, so the width
    // becomes 360. For 3000 x 10 it is 480 / 3000 = 0.16, and the height of 1.6 rounds to 2. In
    // the last row a side would round to 0 and is held at 1 instead.
    const Case cases[] = {
        {1920, 1080, 480, 270}, {3840, 2160, 480, 270}, {1600, 1200, 360, 270}, {2560, 1600, 432, 270},
        {1366, 768, 480, 270},  // 269.87 rounds up
        {100, 50, 480, 240},    // scaled up
        {3000, 10, 480, 2},     {10, 3000, 1, 270},  // 0.9 rounds to 1
        {1e-300, 1, 1, 270},    {1, 1e300, 1, 270},  {1e300, 1, 480, 1},
    };
    for (const auto& c : cases) {
        const auto size = SourcePreviewSizingPolicy::aspectFit({c.width, c.height}, 480, 270);
        ASSERT_TRUE(size) << c.width << "x" << c.height;
        EXPECT_EQ(*size, (SourcePreviewPixelSize{c.expectedWidth, c.expectedHeight})) << c.width << "x" << c.height;
    }
}

TEST(SourcePreviewSizingPolicyTest, UnusableSourcesOrBoxesGiveNoSize) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One side is bad in each source while the other is usable, so checking a single side would
    // not be enough to pass.
    for (const Size source : {Size{0, 100}, Size{100, 0}, Size{-5, 100}, Size{100, -1}, Size{inf, 100}, Size{100, nan}}) {
        EXPECT_FALSE(SourcePreviewSizingPolicy::aspectFit(source, 480, 270)) << source.width << "x" << source.height;
    }
    EXPECT_FALSE(SourcePreviewSizingPolicy::aspectFit({1920, 1080}, 0, 270));
    EXPECT_FALSE(SourcePreviewSizingPolicy::aspectFit({1920, 1080}, 480, -1));
    // The smallest box still gives a size: 1080 / 1920 = 0.5625 rounds to 1.
    EXPECT_EQ(SourcePreviewSizingPolicy::aspectFit({1920, 1080}, 1, 1), (SourcePreviewPixelSize{1, 1}));
}

SourcePreviewRequest box() { return SourcePreviewRequest({}, {}, std::nullopt, {}, 480, 270); }

TEST(SourcePreviewSizingPolicyTest, ConfigurationSizesFromPixelsOrTheFallback) {
    struct Case {
        Rect content;
        float scale;
        Size fallback;
        std::int64_t width;
        std::int64_t height;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the last row content of 300 x 100 gives 480 x 160, where the fallback would give 480 x
    // 270, so usable content wins over the fallback.
    const Case cases[] = {
        {Rect(0, 0, 800, 600), 2.0F, {}, 360, 270},        // from 1600 x 1200 pixels
        {Rect(0, 0, 800, 600), 0.5F, {}, 360, 270},        // a scale below 1 counts as 1
        {Rect(0, 0, 800, 600), nan, {}, 360, 270},
        {Rect(0, 0, 0, 0), 2.0F, {2560, 1440}, 480, 270},  // the fallback, unscaled
        {Rect(0, 0, 300, 100), 1.0F, {2560, 1440}, 480, 160},
    };
    for (const auto& c : cases) {
        const auto configuration = SourcePreviewSizingPolicy::makeConfiguration({c.content, c.scale}, c.fallback, box());
        ASSERT_TRUE(configuration);
        EXPECT_EQ(configuration->width, c.width);
        EXPECT_EQ(configuration->height, c.height);
    }
    // With neither content nor fallback there is nothing to fit, so no configuration comes back.
    EXPECT_FALSE(SourcePreviewSizingPolicy::makeConfiguration({Rect(0, 0, 0, 0), 1.0F}, {0, 0}, box()));
}

TEST(SourcePreviewSizingPolicyTest, ConfigurationIsASilentBgraStill) {
    const auto configuration = SourcePreviewSizingPolicy::makeConfiguration({Rect(0, 0, 1920, 1080), 1.0F}, {}, box());
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->pixelFormat, platform::CaptureStreamConfiguration::pixelFormatBGRA);
    EXPECT_EQ(configuration->scalesToFit, true);
    EXPECT_EQ(configuration->preservesAspectRatio, true);
    EXPECT_FALSE(configuration->showsCursor);
    EXPECT_FALSE(configuration->capturesAudio);
    EXPECT_FALSE(configuration->captureMicrophone);
    EXPECT_EQ(configuration->includeChildWindows, true);
    EXPECT_EQ(configuration->streamName, "Zentavo Source Preview");
}

}  // namespace
}  // namespace source_preview_sizing_policy_tests

}  // namespace zentavo::core
