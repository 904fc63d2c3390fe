/*
 * Checks the sample arithmetic for loudness and mixing, and the rectangle that fits a picture into
 * a canvas.
 */
#include "ZentavoCore/Media/MediaMath.h"

#include <gtest/gtest.h>

using namespace zentavo::core;

TEST(AudioMath, RootMeanSquare) {
    EXPECT_EQ(AudioMath::rootMeanSquare({}), 0.0F);
    EXPECT_FLOAT_EQ(AudioMath::rootMeanSquare({0.5F, -0.5F}), 0.5F);
}

TEST(AudioMath, MixLimitsGainsHeadroomAndOutput) {
    // With the limits applied, the first value is (0.1 * 2 + 0.1 * 1) * 1 = 0.3. Past its end the
    // shorter input counts as silence.
    const auto mixed = AudioMath::mix({0.1F, 0.2F, 0.9F, -0.9F}, {0.1F, 0.1F}, 3.0F, 1.0F, 1.5F);
    ASSERT_EQ(mixed.size(), 4U);  // the longer input decides the length
    EXPECT_FLOAT_EQ(mixed[0], 0.3F);  // gain 3 acts as 2, headroom 1.5 as 1
    EXPECT_FLOAT_EQ(mixed[1], 0.5F);
    EXPECT_FLOAT_EQ(mixed[2], 1.0F);  // clipped
    EXPECT_FLOAT_EQ(mixed[3], -1.0F);
    // A negative gain acts as 0, which leaves 0.5 * 1 * 0.5 = 0.25.
    EXPECT_EQ(AudioMath::mix({0.5F}, {0.5F}, -1.0F, 1.0F, 0.5F), std::vector<float>{0.25F});
    EXPECT_TRUE(AudioMath::mix({}, {}, 1, 1, 1).empty());
}

TEST(VideoGeometry, AspectFitCentresTheSource) {
    // The width limits the scale to 1000 / 1920, so the height is 562.5 and half of the remaining
    // 437.5 lies above.
    const auto fitted = VideoGeometry::aspectFit({1920, 1080}, {1000, 1000});
    EXPECT_NEAR(fitted.origin.x, 0, 1e-9);
    EXPECT_DOUBLE_EQ(fitted.origin.y, 218.75);
    EXPECT_DOUBLE_EQ(fitted.size.width, 1000);
    EXPECT_DOUBLE_EQ(fitted.size.height, 562.5);
    for (const auto& [source, canvas] : std::vector<std::pair<Size, Size>>{
             {{0, 1080}, {1000, 1000}}, {{1920, 1080}, {1000, -1}}, {{1920, 0}, {0, 0}}}) {
        const auto empty = VideoGeometry::aspectFit(source, canvas);
        EXPECT_EQ(empty.origin, (Point{0, 0}));
        EXPECT_EQ(empty.size, (Size{0, 0}));
    }
}
