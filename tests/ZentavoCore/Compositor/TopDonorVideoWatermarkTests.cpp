/*
 * Pins down where the watermark sits on a canvas and which pixels it is drawn with. placement() is
 * checked by its numbers; the other tests build a watermark, read source() to see whether the
 * donor's logo or the drawn mark was used, and probe single pixels of foreground(). placement()
 * counts y up from the bottom edge, while foreground() counts whole pixels from the top left, so
 * its fractional edges are rounded outwards.
 */
#include "PixelProbe.h"
#include "ZentavoCore/Watermark/TopDonorVideoWatermark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentavo::core {

namespace top_donor_video_watermark_tests {
namespace {

using testing::pixelAt;

// A 4 x 2 opaque red RGBA PNG.
const std::vector<std::uint8_t> redLogo{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x7f, 0xa8, 0x7d, 0x63, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x19, 0x33, 0xa0, 0x0b, 0x00, 0x00, 0x0f, 0x21,
    0x0f, 0xf1, 0x04, 0x37, 0xc6, 0x9f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(TopDonorVideoWatermark, PlacesLogosInTheBottomRightCorner) {
    struct Case {
        Size canvas;
        Size logo;
        double scale;
        double plateWidth;
        double plateHeight;
        double margin;
    };
    // The expected numbers follow the canvas until a limit takes over. On 1920 x 1080 the 512 x
    // 512 logo is 86.4 high, 8 % of the height, and 8.64 of plate on each side makes 103.68. The
    // 600 x 200 logo is held by its width instead: 230.4, or 12 % of 1920. At 640 x 360 the logo
    // height stays at 32 and the margin at 10; at 3840 x 2160 the logo stops at 160. The 32 x 32
    // logo on 1920 x 1080 is enlarged.
    for (const auto& c : std::vector<Case>{
             {{1920, 1080}, {512, 512}, 0.16875, 103.68, 103.68, 19.44},
             {{1920, 1080}, {600, 200}, 0.384, 247.68, 94.08, 19.44},
             {{1280, 720}, {64, 64}, 0.9, 69.6, 69.6, 12.96},
             {{640, 360}, {256, 128}, 0.25, 76, 44, 10},
             {{3840, 2160}, {1024, 1024}, 0.15625, 194.56, 194.56, 38.88},
             {{1920, 1080}, {32, 32}, 2.7, 103.68, 103.68, 19.44},
             {{640, 360}, {32, 32}, 1, 44, 44, 10},
         }) {
        const auto placed = TopDonorVideoWatermark::placement(c.logo, c.canvas);
        EXPECT_NEAR(placed.scale, c.scale, 1e-9);
        EXPECT_NEAR(placed.plate.width(), c.plateWidth, 1e-9);
        EXPECT_NEAR(placed.plate.height(), c.plateHeight, 1e-9);
        EXPECT_NEAR(c.canvas.width - placed.plate.maxX(), c.margin, 1e-9);
        EXPECT_NEAR(placed.plate.minY(), c.margin, 1e-9);
    }
    // 640 - 10 - 76 puts the plate at x 554, and the logo starts 6 further in on both axes.
    const auto small = TopDonorVideoWatermark::placement({256, 128}, {640, 360});
    EXPECT_EQ(small.plate, Rect(554, 10, 76, 44));
    EXPECT_EQ(small.logo.origin, (Point{560, 16}));
}

TEST(TopDonorVideoWatermark, DrawsTheDonorLogoFaded) {
    const TopDonorVideoWatermark watermark(TopDonorVideoWatermark::DonorLogo{"donor-7", redLogo}, {1920, 1080});
    EXPECT_EQ(watermark.source(), TopDonorVideoWatermark::Source(TopDonorVideoWatermark::ApprovedDonor{"donor-7"}));
    const auto& foreground = watermark.foreground();
    ASSERT_TRUE(foreground);
    // Plate 190.08 x 103.68 whose right and bottom edges lie 19.44 from the canvas's.
    EXPECT_EQ(foreground->x, static_cast<int>(1920 - 19.44 - 190.08));
    // The bottom edge falls at 1060.56, and the partly covered row counts, so the image ends at
    // 1061.
    EXPECT_EQ(foreground->y + foreground->image.height(), 1061);
    // Logo centre: red at 82 % over the 38 % plate, premultiplied.
    const auto centre = pixelAt(foreground->image, foreground->image.width() / 2, foreground->image.height() / 2);
    EXPECT_NEAR(centre.red, 0.82 * 255 + 0.18 * 0.38 * 0.02 * 255, 2);
    EXPECT_NEAR(centre.alpha, (0.82 + 0.18 * 0.38) * 255, 2);
    // The plate's margin inside the inset: dark and translucent.
    const auto plate = pixelAt(foreground->image, 4, foreground->image.height() / 2);
    EXPECT_NEAR(plate.alpha, 0.38 * 255, 2);
    // The logo's edge is sharp: full strength one pixel inside it.
    EXPECT_NEAR(pixelAt(foreground->image, 10, foreground->image.height() / 2).red, centre.red, 2);
}

TEST(TopDonorVideoWatermark, FallsBackToTheDrawnMark) {
    const TopDonorVideoWatermark broken(TopDonorVideoWatermark::DonorLogo{"donor-7", {1, 2, 3}}, {1920, 1080});
    // Three bytes that are no image do not make the constructor throw; the source becomes the
    // fallback.
    EXPECT_EQ(broken.source(), TopDonorVideoWatermark::Source(TopDonorVideoWatermark::ZentavoFallback{}));
    const TopDonorVideoWatermark mark(std::nullopt, {1920, 1080});
    ASSERT_TRUE(mark.foreground());
    const auto& image = mark.foreground()->image;
    // Outer square of side 81 at 19.44 from the right and bottom edges.
    EXPECT_EQ(mark.foreground()->x, 1819);
    EXPECT_EQ(mark.foreground()->y, 979);
    // From 1819.56 to 1900.56 the square touches columns 1819 to 1900, one more than its side.
    EXPECT_EQ(image.width(), 82);
    const int cx = image.width() / 2;
    const int cy = image.height() / 2;
    const auto inner = pixelAt(image, cx, cy);
    EXPECT_GT(inner.blue, 240);  // the bright inner disc
    const auto middle = pixelAt(image, cx + 14, cy);
    EXPECT_LT(middle.blue, 60);  // the dark middle ring
    const auto outer = pixelAt(image, cx + 36, cy);
    EXPECT_GT(outer.blue, 180);  // the blue outer ring
    EXPECT_EQ(pixelAt(image, 1, 1).alpha, 0);  // round: the square's corner stays clear
}

}  // namespace
}  // namespace top_donor_video_watermark_tests

}  // namespace zentavo::core
