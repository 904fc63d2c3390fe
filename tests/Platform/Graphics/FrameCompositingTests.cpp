/*
 * Draws small synthetic pictures with the compositing functions, the text canvas and the PNG
 * decoder, then reads single pixels back to check them. Pixels are handled as 32-bit words with
 * alpha in the top byte and blue in the lowest. Where scaling, blending or antialiasing may round,
 * a test allows a tolerance; where pixels must stay untouched or turn black, it asks for the exact
 * word.
 */
#include "Platform/Graphics/BitmapCanvas.h"
#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/Graphics/GraphicsError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zentavo::platform {
namespace {

// Copies the four bytes instead of casting the row pointer, which keeps clear of alignment and
// aliasing rules. The caller must keep x and y inside the buffer, as nothing is checked here.
std::uint32_t pixel(const PixelBuffer& buffer, int x, int y) {
    std::uint32_t value = 0;
    std::memcpy(&value, buffer.row(y) + static_cast<std::size_t>(x) * 4, 4);
    return value;
}

void setPixel(PixelBuffer& buffer, int x, int y, std::uint32_t value) {
    std::memcpy(buffer.mutableRow(y) + static_cast<std::size_t>(x) * 4, &value, 4);
}

// Index 0 is blue, 1 green, 2 red and 3 alpha: channel(0xFFC80000, 2) gives 0xC8, which is 200.
int channel(std::uint32_t value, int index) { return static_cast<int>((value >> (8 * index)) & 0xFFU); }

// Fine detail that any blur or pixellation destroys.
PixelBuffer checkerboard(int width, int height) {
    auto buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The squares are 2 x 2 pixels: x 0 and 1 on row 0 are white, x 2 and 3 are black.
            setPixel(buffer, x, y, ((x / 2 + y / 2) % 2 == 0) ? 0xFFFFFFFFU : 0xFF000000U);
        }
    }
    return buffer;
}

TEST(FrameCompositing, FitsOnOpaqueBlackWithBars) {
    auto source = PixelBuffer::allocate(256, 160);
    source.fill(0x000000FFU);  // blue with an undefined (zero) alpha byte, as X11 delivers it
    auto canvas = PixelBuffer::allocate(192, 108);
    canvas.fill(0x12345678U);
    // 256 x 160 scaled to a height of 108 is 172.8 wide, hence 173. The picture takes columns 10
    // to 182, so columns 9 and 183 are the nearest bar pixels, and they must lose the 0x12345678
    // filled in before.
    fitOnBlack(source, canvas, {10, 0, 173, 108});
    EXPECT_EQ(pixel(canvas, 9, 50), 0xFF000000U);
    // Scaling filters may round a channel by a step or two.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{10, 50}, {182, 0}, {100, 107}}) {
        const auto value = pixel(canvas, x, y);
        EXPECT_GE(channel(value, 0), 250) << x << "," << y;
        // The mask leaves out blue alone: red and green must be exactly zero and alpha 255, though
        // the source's alpha is zero.
        EXPECT_EQ(value & 0xFFFFFF00U, 0xFF000000U) << x << "," << y;
    }
    EXPECT_EQ(pixel(canvas, 183, 107), 0xFF000000U);

    // Same size: a straight copy, still made opaque.
    auto exact = PixelBuffer::allocate(256, 160);
    fitOnBlack(source, exact, {0, 0, 256, 160});
    EXPECT_EQ(pixel(exact, 255, 159), 0xFF0000FFU);

    // Nothing to fit: all black.
    fitOnBlack(PixelBuffer{}, canvas, {10, 0, 173, 108});
    // This pixel was blue after the first call, so black shows that an empty source still clears
    // the canvas.
    EXPECT_EQ(pixel(canvas, 100, 50), 0xFF000000U);
}

TEST(FrameCompositing, ObscuresOnlyTheRegionsFromTheUntouchedPicture) {
    const auto original = checkerboard(400, 300);
    auto frame = checkerboard(400, 300);
    // The first two regions overlap in columns 100 to 169 and rows 60 to 129. The third runs past
    // the right and bottom edges and must be clipped to the last 10 columns and rows.
    const std::vector<PixelRect> regions{{50, 40, 120, 90}, {100, 60, 150, 150}, {390, 290, 40, 40}};
    obscureRegions(frame, regions, ObscureStyle{});

    std::vector<int> inside;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            const bool covered = (x >= 50 && x < 170 && y >= 40 && y < 130) || (x >= 100 && x < 250 && y >= 60 && y < 210) ||
                                 (x >= 390 && y >= 290);
            if (!covered) {
                ASSERT_EQ(pixel(frame, x, y), pixel(original, x, y)) << x << "," << y;
            } else {
                ASSERT_EQ(channel(pixel(frame, x, y), 3), 255);
                inside.push_back(channel(pixel(frame, x, y), 2));
            }
        }
    }
    // A blurred half-white checkerboard under a 58 % dark tint: a flat mid-dark grey.
    for (const int red : inside) {
        // Half white averages 127.5, and the 42 % left under the tint is about 54. Were the
        // overlap worked from an already obscured picture, a black tint would take it down to
        // about 23 and fail here.
        ASSERT_GE(red, 45);
        ASSERT_LE(red, 62);
    }
    // Every cell is one colour: the detail is gone.
    EXPECT_EQ(pixel(frame, 104, 78), pixel(frame, 129, 103));
}

TEST(FrameCompositing, CompositesPremultipliedOverlayClipped) {
    auto canvas = PixelBuffer::allocate(20, 10);
    canvas.fill(0xFF000000U);
    auto overlay = PixelBuffer::allocate(8, 8);
    overlay.fill(RgbaColor{1, 1, 1, 0.5}.premultipliedBgra());
    // Only overlay columns 0 to 3 and rows 0 to 3 land, on canvas columns 16 to 19 and rows 6 to
    // 9.
    compositeOver(canvas, overlay, 16, 6);  // half of it hangs off the bottom-right corner
    // Premultiplied half white already holds about 128 in each colour byte and is added as it
    // stands; multiplying by alpha again would give 64.
    EXPECT_NEAR(channel(pixel(canvas, 17, 7), 0), 128, 1);
    EXPECT_EQ(pixel(canvas, 15, 7), 0xFF000000U);
    compositeOver(canvas, overlay, -50, -50);  // entirely outside: nothing happens
    EXPECT_EQ(pixel(canvas, 0, 0), 0xFF000000U);
}

TEST(FrameCompositing, CrossfadeMixesInProportion) {
    struct Case {
        double amount;
        int expectedRed;
    };
    // The amount is the share of the other picture, so 0.25 leaves 200 x 0.75 = 150. Amounts
    // outside 0 to 1 act as the nearer end: -3 as 0 and 7 as 1.
    for (const auto& [amount, expectedRed] : std::vector<Case>{{0, 200}, {0.5, 100}, {1, 0}, {-3, 200}, {7, 0}, {0.25, 150}}) {
        auto current = PixelBuffer::allocate(16, 4);
        current.fill(0xFFC80000U);  // red 200
        auto other = PixelBuffer::allocate(16, 4);
        other.fill(0xFF000000U);
        crossfade(current, other, amount);
        EXPECT_NEAR(channel(pixel(current, 7, 2), 2), expectedRed, 1) << amount;
    }
    auto small = PixelBuffer::allocate(8, 4);
    auto wide = PixelBuffer::allocate(16, 4);
    EXPECT_THROW(crossfade(wide, small, 0.5), GraphicsError);
}

TEST(BitmapCanvas, CentresTheInkOfATextLine) {
    auto buffer = PixelBuffer::allocate(400, 200);
    buffer.fill(0xFF000000U);
    BitmapCanvas canvas(buffer);
    const FontSpec font{"Sans", true, 40};
    const auto ink = canvas.measureText("Zentavo", font);
    canvas.drawTextCentred("Zentavo", font, RgbaColor{1, 1, 1, 1}, 200, 80);
    // The bounds start inside out, so the first inked pixel sets all four, and right stays -1 if
    // nothing was drawn.
    int left = 400;
    int right = -1;
    int top = 200;
    int bottom = -1;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 400; ++x) {
            // The threshold skips the faint antialiased rim, which would otherwise widen the
            // measured box.
            if (channel(pixel(buffer, x, y), 1) > 100) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, 0) << "no text drawn";
    // The added 1 takes in the full width of the last pixel: ink from 150 to 249 has its centre at
    // 200.
    EXPECT_NEAR((left + right + 1) / 2.0, 200, 1.5);
    EXPECT_NEAR((top + bottom + 1) / 2.0, 80, 1.5);
    EXPECT_NEAR(right + 1 - left, ink.width, 2);
}

TEST(BitmapCanvas, DecodesPngAndRefusesOtherBytes) {
    // A 4 x 2 opaque red RGBA PNG.
    const std::vector<std::uint8_t> png{
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
        0x04, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x7f, 0xa8, 0x7d, 0x63, 0x00, 0x00, 0x00, 0x12, 0x49,
        0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x19, 0x33, 0xa0, 0x0b, 0x00, 0x00, 0x0f, 0x21,
        0x0f, 0xf1, 0x04, 0x37, 0xc6, 0x9f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const auto image = decodePng(png);
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 2);
    EXPECT_EQ(pixel(image, 3, 1), 0xFFFF0000U);
    // The signature and header chunk take 33 bytes, so 40 bytes still tell the picture's size but
    // end before any pixel data.
    const std::vector<std::uint8_t> truncated(png.begin(), png.begin() + 40);
    EXPECT_THROW((void)decodePng(truncated), GraphicsError);
    EXPECT_THROW((void)decodePng(std::vector<std::uint8_t>{1, 2, 3}), GraphicsError);
}

}  // namespace
}  // namespace zentavo::platform
