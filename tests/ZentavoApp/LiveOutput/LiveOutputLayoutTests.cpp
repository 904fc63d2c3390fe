/*
 * Checks the values behind the live window's look by tables, without creating a window: the
 * slate's texts for each presentation state, the fonts and rectangles those texts get for a given
 * size, and the size of the window's content for a picture, a screen scale and the room there is.
 */
#include "ZentavoApp/LiveOutput/LiveOutputPresentationState.h"
#include "ZentavoApp/LiveOutput/LiveOutputSlateView.h"
#include "ZentavoApp/LiveOutput/LiveOutputSurfaceSizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zentavo::app {

namespace live_output_layout_tests {
namespace {

using State = LiveOutputPresentationState;

TEST(SlateContentTest, EveryStateHasItsTexts) {
    struct Case {
        State state;
        const char* title;
        const char* detail;
    };
    // An error's detail is its message word for word, so an empty message leaves the detail empty
    // and no general text takes its place.
    const Case cases[] = {
        {State::idle(), "Zentavo Live", "Live sharing is not active."},
        {State::ready(), "Ready to share", "Choose Zentavo Live in your meeting app."},
        {State::paused(), "Sharing paused", "Your captured content is hidden."},
        {State::resuming(), "Resuming live sharing", "Waiting for a new, safe video frame."},
        {State::live(), "Zentavo Live", "Live sharing is active."},
        {State::ended(), "Zentavo sharing has ended", "You can stop sharing this window in your meeting app."},
        {State::error("The capture stopped."), "Live sharing unavailable", "The capture stopped."},
        {State::error(""), "Live sharing unavailable", ""},
    };
    for (const auto& c : cases) {
        const SlateContent content(c.state);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.detail, c.detail);
    }
}

TEST(SlateContentTest, ErrorStatesAreEqualOnlyWithEqualMessages) {
    EXPECT_EQ(State::error("a"), State::error("a"));
    EXPECT_NE(State::error("a"), State::error("b"));
    // The kind counts as well as the message: an error without text must not pass for another
    // state.
    EXPECT_NE(State::error(""), State::ended());
    EXPECT_EQ(State::paused(), State::paused());
}

TEST(SlateLayoutTest, FontSizesFollowTheHeightWithinTheirLimits) {
    struct Case {
        double width, height, title, detail;
    };
    // The title gets 0.075 of the height, kept within 24 to 42, and the detail 0.037, kept within
    // 14 to 21. At 540 that is 40.5 and 19.98; at 1200 the plain results would be 90 and 44.4, at
    // 200 they would be 15 and 7.4.
    const Case cases[] = {
        {960, 540, 40.5, 19.98},
        {640, 360, 27, 14},     // the detail's 13.32 is raised to the minimum
        {2000, 1200, 42, 21},   // both capped
        {400, 200, 24, 14},     // both raised
    };
    for (const auto& c : cases) {
        const auto layout = SlateLayout::forSize(QSizeF(c.width, c.height));
        EXPECT_NEAR(layout.titleFontSize, c.title, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(layout.detailFontSize, c.detail, 1e-9) << c.width << "x" << c.height;
    }
}

TEST(SlateLayoutTest, TitleAboveDetailAsOneCentredBlock) {
    const auto layout = SlateLayout::forSize(QSizeF(960, 540));
    // Margin max(96, 32), text width 960 - 192; a 114-point block centred on y = 270.
    EXPECT_EQ(layout.titleRect, QRectF(96, 213, 768, 58));
    // The block is 58 + 8 + 48 = 114 high, so the title starts at 270 - 57 = 213 and the detail at
    // 213 + 58 + 8 = 279.
    EXPECT_EQ(layout.detailRect, QRectF(96, 279, 768, 48));
    EXPECT_DOUBLE_EQ(layout.detailRect.top() - layout.titleRect.bottom(), 8);
    EXPECT_DOUBLE_EQ(layout.titleRect.top() + 57, 270);

    const auto narrow = SlateLayout::forSize(QSizeF(200, 360));
    EXPECT_DOUBLE_EQ(narrow.titleRect.left(), 32);  // the margin never drops below 32
    EXPECT_DOUBLE_EQ(narrow.titleRect.width(), 136);
    // Two margins of 32 would leave 50 - 64 = -14 for the text, which is raised to 1.
    const auto tiny = SlateLayout::forSize(QSizeF(50, 50));
    EXPECT_DOUBLE_EQ(tiny.titleRect.width(), 1);  // never zero or negative
}

TEST(LiveOutputSurfaceSizingTest, ContentSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QSizeF pixels;
        double scale;
        QSizeF maximum;
        std::optional<QSizeF> expected;
    };
    // Pixels are divided by the scale, then both sides shrink by the same factor until they fit.
    // In the first case 3840x2160 at 2 gives 1920x1080; the width needs 1440 / 1920 = 0.75 and the
    // height 875 / 1080, about 0.81, so the smaller factor decides. Zero, negative, infinite or
    // NaN input gives no size at all; NaN has its own case because a plain "not above zero"
    // comparison is false for it.
    const Case cases[] = {
        {{3840, 2160}, 2, {1440, 875}, QSizeF(1440, 810)},  // shrunk by 0.75
        {{1280, 720}, 2, {1440, 875}, QSizeF(640, 360)},
        {{1920, 1080}, 1, {1920, 1080}, QSizeF(1920, 1080)},  // never enlarged beyond one pixel per pixel
        {{1920, 1080}, 1, {800, 600}, QSizeF(800, 450)},
        {{1001, 1001}, 1, {500, 2000}, QSizeF(500, 500)},  // floor of 500.0
        {{3, 1}, 1, {1, 1000}, QSizeF(1, 1)},              // each side at least 1
        {{0, 1080}, 1, {1440, 875}, std::nullopt},
        {{1920, 1080}, 0, {1440, 875}, std::nullopt},
        {{1920, 1080}, nan, {1440, 875}, std::nullopt},
        {{1920, inf}, 1, {1440, 875}, std::nullopt},
        {{1920, 1080}, 1, {-1, 875}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiveOutputSurfaceSizing::contentSize(c.pixels, c.scale, c.maximum), c.expected)
            << c.pixels.width() << "x" << c.pixels.height() << " at " << c.scale;
    }
}

}  // namespace
}  // namespace live_output_layout_tests

}  // namespace zentavo::app
