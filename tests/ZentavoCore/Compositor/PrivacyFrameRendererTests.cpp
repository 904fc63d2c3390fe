/*
 * Checks the still frame that PrivacyFrameRenderer draws in place of screen content: a title above
 * a centred one-line message on a dark background. The static layout and sanitizing functions are
 * tested on their own first, and then used to judge rendered frames. Frames are examined by
 * colour, where the title, message and background each have their own test, or compared byte for
 * byte with a frame drawn separately on a BitmapCanvas. Several frames from one renderer show that
 * a reused buffer keeps nothing of its former content.
 */
#include "PixelProbe.h"
#include "Platform/Graphics/BitmapCanvas.h"
#include "ZentavoCore/Media/PrivacyFrameRenderer.h"
#include "ZentavoCore/Media/PrivacyFrameRendererError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace zentavo::core {

namespace privacy_frame_renderer_tests {
namespace {

using testing::Bgra;
using testing::boundsOf;
using testing::pixelAt;

// The title colour (0.48, 0.44, 1.0) has blue 255 and red about 122, a gap of 133. In the message
// colour (0.91, 0.92, 0.95) the gap is only about 10, so it fails here.
bool isTitle(Bgra p) { return p.blue > 150 && p.blue - p.red > 50; }
// A full title pixel fails on both counts: its green is about 112, and its blue is far more than
// 30 above its red.
bool isMessage(Bgra p) { return p.red > 120 && p.green > 120 && p.blue - p.red < 30; }
// (0.055, 0.061, 0.075) in bytes, give or take the drawing library's rounding.
bool isBackground(Bgra p) {
    return std::abs(p.blue - 19) <= 1 && std::abs(p.green - 16) <= 1 && std::abs(p.red - 14) <= 1 && p.alpha == 255;
}

TEST(PrivacyFrameRenderer, RefusesInvalidCanvasSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Size size;
        std::string text;
    };
    // The sizes cover a fraction, zero, a negative number, infinity and NaN. The texts also fix
    // the number format, in which a whole number keeps one decimal, as in 1080.0.
    for (const auto& [size, text] : std::vector<Case>{
             {{1920.5, 1080}, "Cannot render a privacy frame for the invalid canvas size (1920.5, 1080.0)."},
             {{0, 1080}, "Cannot render a privacy frame for the invalid canvas size (0.0, 1080.0)."},
             {{1920, -2}, "Cannot render a privacy frame for the invalid canvas size (1920.0, -2.0)."},
             {{inf, 1080}, "Cannot render a privacy frame for the invalid canvas size (inf, 1080.0)."},
             {{1920, nan}, "Cannot render a privacy frame for the invalid canvas size (1920.0, nan)."},
         }) {
        try {
            PrivacyFrameRenderer renderer(size);
            // Reached only if the constructor accepts the size. The text names the case that
            // should have thrown.
            ADD_FAILURE() << text;
        } catch (const PrivacyFrameRendererError& error) {
            EXPECT_EQ(error.message(), text);
            EXPECT_TRUE(std::holds_alternative<PrivacyFrameRendererError::InvalidCanvasSize>(error.errorCase()));
        }
    }
    // Valid in form but beyond what a pixel buffer holds.
    EXPECT_THROW(PrivacyFrameRenderer(Size{100000, 100000}), PrivacyFrameRendererError);
}

TEST(PrivacyFrameRenderer, ErrorTexts) {
    using E = PrivacyFrameRendererError;
    // The number in brackets is the status code that the error case carries, shown unchanged even
    // when negative.
    EXPECT_EQ(E(E::CannotAllocatePixelBuffer{-12}).message(), "Could not allocate a privacy-frame pixel buffer (-12).");
    EXPECT_EQ(E(E::CannotLockPixelBuffer{3}).message(), "Could not lock a privacy-frame pixel buffer (3).");
    EXPECT_EQ(E(E::CannotCreatePixelBufferPool{}).message(), "Could not create the privacy-frame pixel-buffer pool.");
    EXPECT_EQ(E(E::MissingPixelBufferStorage{}).message(), "The privacy-frame pixel buffer has no writable storage.");
    EXPECT_EQ(E(E::CannotCreateBitmapContext{}).message(), "Could not create the privacy-frame bitmap context.");
}

TEST(PrivacyFrameRenderer, LayoutFollowsTheCanvas) {
    const auto large = PrivacyFrameRenderer::layout(1920, 1080);
    EXPECT_DOUBLE_EQ(large.titleSize, 18);
    EXPECT_DOUBLE_EQ(large.messageSize, 34);
    EXPECT_DOUBLE_EQ(large.widestLine, 0.82 * 1920);
    // This is a distance upwards from the middle of the canvas, so at 1080 rows the title's centre
    // lies at 540 - 56.1 = 483.9 from the top.
    EXPECT_NEAR(large.titleCentreAboveMiddle, 56.1, 1e-9);
    // The sizes do not simply scale with the canvas. At a sixth of the height the title would be 3
    // and the message about 5.7, but they are 8 and 13.5, which keeps them legible.
    const auto small = PrivacyFrameRenderer::layout(320, 180);
    EXPECT_DOUBLE_EQ(small.titleSize, 8);
    EXPECT_DOUBLE_EQ(small.messageSize, 13.5);
}

TEST(PrivacyFrameRenderer, SanitizesToOneLine) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Both ends are trimmed and each line break becomes one space. Spaces inside the text are not
    // merged, which is why "\r\n" leaves two. Text that is empty after trimming is replaced by the
    // waiting message.
    for (const auto& [in, out] : std::vector<Case>{
             {"", "Waiting for permitted content"},
             {" \t\n ", "Waiting for permitted content"},
             {"Line one\nLine two", "Line one Line two"},
             {"Line\r\nTwo", "Line  Two"},
             {"  Recording is paused  \n", "Recording is paused"},
             {"a\u2028b", "a b"},
         }) {
        EXPECT_EQ(PrivacyFrameRenderer::sanitized(in), out) << in;
    }
}

TEST(PrivacyFrameRenderer, DrawsTitleAboveCentredMessage) {
    PrivacyFrameRenderer renderer(Size{1920, 1080});
    const auto frame = renderer.render("This display is not selected for recording");
    ASSERT_EQ(frame.width(), 1920);
    ASSERT_EQ(frame.height(), 1080);
    EXPECT_EQ(renderer.renderedFrameCount(), 1);
    // The four corners and a point well above the title, whose centre is near row 484, must all
    // show plain background.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1919, 0}, {0, 1079}, {1919, 1079}, {960, 300}}) {
        EXPECT_TRUE(isBackground(pixelAt(frame, x, y))) << x << "," << y;
    }
    const auto title = boundsOf(frame, isTitle);
    ASSERT_TRUE(title);
    EXPECT_NEAR(title->centreX(), 960, 2);
    EXPECT_NEAR(title->centreY(), 540 - 56.1, 2);
    EXPECT_LT(title->bottom - title->top, 30);  // an 18-pixel title

    const auto message = boundsOf(frame, isMessage);
    ASSERT_TRUE(message);
    EXPECT_NEAR(message->centreX(), 960, 2);
    EXPECT_NEAR(message->centreY(), 540, 2);
    EXPECT_GT(message->right - message->left, 400);
    EXPECT_LT(message->bottom - message->top, 50);
    // The bottom edge is exclusive, so a strictly smaller value means that at least one row
    // without text separates the two lines.
    EXPECT_LT(title->bottom, message->top);
}

// Compares only the visible width of each row, four bytes per pixel, so that differing padding at
// the row ends would not matter. Both buffers must have the same size, since the loop takes its
// dimensions from the first.
bool samePixels(const platform::PixelBuffer& a, const platform::PixelBuffer& b) {
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * 4) != 0) {
            return false;
        }
    }
    return true;
}

TEST(PrivacyFrameRenderer, ShowsExactlyTheTitleAndTheSanitizedMessage) {
    PrivacyFrameRenderer renderer(Size{1280, 720});
    const auto frame = renderer.render("Line one\nLine two ");

    // The same two lines set independently, in the interface font, where the layout puts them.
    auto expected = platform::PixelBuffer::allocate(1280, 720);
    {
        platform::BitmapCanvas canvas(expected);
        canvas.fillReplacing(0, 0, 1280, 720, {0.055, 0.061, 0.075, 1});
        const auto layout = PrivacyFrameRenderer::layout(1280, 720);
        // Rows count downwards on this canvas, so subtracting the offset from the middle row 360
        // puts the title above the message.
        canvas.drawTextCentred("Zentavo", {"Sans", true, layout.titleSize}, {0.48, 0.44, 1.0, 1}, 640,
                               360 - layout.titleCentreAboveMiddle);
        canvas.drawTextCentred("Line one Line two", {"Sans", false, layout.messageSize}, {0.91, 0.92, 0.95, 1}, 640, 360);
    }
    EXPECT_TRUE(samePixels(frame, expected));
    // One extra space moves the glyphs, which shows that the comparison notices small differences
    // and that inner spaces are kept.
    EXPECT_FALSE(samePixels(renderer.render("Line one  Line two"), expected));
}

TEST(PrivacyFrameRenderer, ShrinksLongLinesAndClearsEveryFrame) {
    PrivacyFrameRenderer renderer(Size{640, 360});
    // The limit is 0.82 * 640 = 524.8 pixels. The shrunken line must come out between 504.8 and
    // 526.8, so it has to use the room it has and not just stay below the limit.
    const double widest = 0.82 * 640;
    const auto longFrame = renderer.render(std::string(60, 'W'));
    const auto shrunk = boundsOf(longFrame, isMessage);
    ASSERT_TRUE(shrunk);
    EXPECT_LE(shrunk->right - shrunk->left, widest + 2);
    EXPECT_GT(shrunk->right - shrunk->left, widest - 20);

    // Too wide even at the smallest size: it runs over the canvas edges.
    const auto overflowing = boundsOf(renderer.render(std::string(400, 'W')), isMessage);
    ASSERT_TRUE(overflowing);
    // The line stays centred while it overflows, so both the left and the right edge of the
    // 640-pixel canvas are reached.
    EXPECT_LE(overflowing->left, 1);
    EXPECT_GE(overflowing->right, 639);

    // Buffers are reused from the pool: a short message leaves nothing of the long one behind.
    for (int i = 0; i < 3; ++i) {
        const auto frame = renderer.render("ok");
        const auto message = boundsOf(frame, isMessage);
        ASSERT_TRUE(message);
        EXPECT_LT(message->right - message->left, 60);
        // Column 40 of the middle row was covered by the overflowing line but lies far outside
        // "ok", so leftover text would show up here.
        EXPECT_TRUE(isBackground(pixelAt(frame, 40, 180)));
    }
    // One long frame, one overflowing frame and three short ones make five.
    EXPECT_EQ(renderer.renderedFrameCount(), 5);
}

TEST(PrivacyFrameRenderer, EmptyMessageShowsTheWaitingText) {
    PrivacyFrameRenderer renderer(Size{1280, 720});
    const auto blank = boundsOf(renderer.render("   "), isMessage);
    const auto waiting = boundsOf(renderer.render("Waiting for permitted content"), isMessage);
    ASSERT_TRUE(blank && waiting);
    // Both lines are centred, so the same left and right edges mean the same width, which is taken
    // as a sign of the same text.
    EXPECT_EQ(blank->left, waiting->left);
    EXPECT_EQ(blank->right, waiting->right);
}

}  // namespace
}  // namespace privacy_frame_renderer_tests

}  // namespace zentavo::core
