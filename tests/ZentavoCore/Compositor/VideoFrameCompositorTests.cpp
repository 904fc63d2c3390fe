/*
 * Checks how a frame is built: the source fitted on black, protected regions obscured, a display
 * switch dissolved, and the watermark still visible over the mask. The compositor keeps state
 * between calls. A mask stays until it is replaced, and the last output is what the next dissolve
 * starts from, so the order of calls within a test matters. The later tests run two compositors
 * side by side to show that composeDeferringWatermark() followed by flattened() gives the same
 * pixels as compose().
 */
#include "PixelProbe.h"
#include "ZentavoCore/Media/PrivacyFrameRendererError.h"
#include "ZentavoCore/Media/VideoCompositorError.h"
#include "ZentavoCore/Media/VideoFrameCompositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::core {

namespace video_frame_compositor_tests {
namespace {

using testing::Bgra;
using testing::checkerboard;
using testing::pixelAt;
using testing::solid;
using Style = RecordingSettings::TransitionStyle;

// Packed with alpha in the top byte, then red, green and blue.
constexpr std::uint32_t red = 0xFFFF0000U;
constexpr std::uint32_t blue = 0xFF0000FFU;

RationalTime at(double seconds) { return RationalTime::fromSeconds(seconds, 600); }

// Alpha is left out, so two pixels match on colour alone.
bool same(Bgra a, Bgra b) { return a.blue == b.blue && a.green == b.green && a.red == b.red; }

class VideoFrameCompositorTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no mask or last frame carries over from
    // another one. Without a donor logo the watermark is the drawn mark.
    VideoFrameCompositor compositor{Size{1920, 1080}, std::nullopt};
    // Well away from the watermark in the bottom-right corner.
    static constexpr int probeX = 900;
    static constexpr int probeY = 500;
};

TEST_F(VideoFrameCompositorTest, FitsTheSourceCentredOnBlack) {
    const auto output = compositor.compose(solid(2560, 1600, red), at(0), std::nullopt);
    ASSERT_EQ(output.width(), 1920);
    ASSERT_EQ(output.height(), 1080);
    // The height limits the scale: min(1920 / 2560, 1080 / 1600) = 0.675 gives 1728 x 1080, and
    // the 192 columns left over are split into 96 on each side.
    EXPECT_EQ(VideoFrameCompositor::fittedRect({2560, 1600}, {1920, 1080}), Rect(96, 0, 1728, 1080));
    // The watermark's square spans rows 979 to 1060, so none of these rows runs into it.
    for (const int y : {0, 540, 1079}) {
        EXPECT_TRUE(same(pixelAt(output, 95, y), {0, 0, 0, 255})) << y;
        EXPECT_GT(pixelAt(output, 96, y).red, 250) << y;
        EXPECT_GT(pixelAt(output, 1823, y).red, 250) << y;
        EXPECT_EQ(pixelAt(output, 1824, y).red, 0) << y;
    }
    // The output is kept as the last frame without a copy of its pixels.
    EXPECT_TRUE(output.sharesPixelsWith(compositor.lastFrame()));
    // A source without width has no scale; it yields an empty rectangle.
    EXPECT_EQ(VideoFrameCompositor::fittedRect({0, 1600}, {1920, 1080}), Rect(0, 0, 0, 0));
}

TEST_F(VideoFrameCompositorTest, ObscuresExactlyTheMaskedRegions) {
    // The source has the canvas's size, so a pixel keeps its place and can be compared with the
    // source directly.
    const auto source = checkerboard(1920, 1080);
    // Canvas regions have a bottom-left origin: (100, 780, 300, 200) is rows 100 to 299 from the top.
    compositor.setProtectedApplicationMask(
        ProtectedApplicationMaskSnapshot::withCanvasRegions(1, {{100, 780, 300, 200}, {1000.5, 100.25, 50, 50}}, false, {}));
    const auto output = compositor.compose(source, at(0), std::nullopt);
    const auto isUntouched = [&](int x, int y) { return same(pixelAt(output, x, y), pixelAt(source, x, y)); };
    for (int y = 100; y < 300; ++y) {
        for (int x = 100; x < 400; ++x) {
            ASSERT_LT(pixelAt(output, x, y).red, 100) << x << "," << y;  // dark and flat
        }
    }
    // The first four points lie one pixel outside the region's left, right, top and bottom edges.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{99, 150}, {400, 150}, {200, 99}, {200, 300}, {probeX, probeY}}) {
        EXPECT_TRUE(isUntouched(x, y)) << x << "," << y;
    }
    // A region that only partly covers edge pixels masks them whole: columns 1000 to 1050.
    for (const int x : {1000, 1050}) {
        // The region's top edge, 150.25 from the bottom, is 929.75 from the top, so row 929 is
        // only a quarter covered. One of the two neighbouring rows has to differ, because a source
        // pixel may already be close to the mask's colour.
        EXPECT_FALSE(isUntouched(x, 1080 - 151) && isUntouched(x, 1080 - 150)) << x;
    }
    // Row 950 lies within the region's rows, 929 to 979, so these two points test its left and
    // right sides.
    EXPECT_TRUE(isUntouched(999, 950) && isUntouched(1051, 950));
}

TEST_F(VideoFrameCompositorTest, MaskThatCannotBePlacedObscuresEverything) {
    const auto source = checkerboard(1440, 900);
    // The frame shows a display that starts at the origin. The case with another display has
    // bounds starting at x 1440, so its regions do not belong to this frame.
    const auto geometry = ScreenCaptureFrameGeometry::make({0, 0, 1440, 900}, {0, 0, 1440, 900}, 1, 1);
    struct Case {
        std::string name;
        ProtectedApplicationMaskSnapshot mask;
        std::optional<ScreenCaptureFrameGeometry> geometry;
        bool masksAll;
    };
    const std::vector<Case> cases{
        {"full-canvas flag", ProtectedApplicationMaskSnapshot::withCanvasRegions(1, {}, true, {42}), geometry, true},
        {"no geometry for the frame", ProtectedApplicationMaskSnapshot::withDisplayRegions(1, {{0, 0, 10, 10}}, {0, 0, 1440, 900}, false, {42}),
         std::nullopt, true},
        {"another display", ProtectedApplicationMaskSnapshot::withDisplayRegions(1, {{0, 0, 10, 10}}, {1440, 0, 1440, 900}, false, {42}),
         geometry, true},
        {"no regions at all", ProtectedApplicationMaskSnapshot::withCanvasRegions(1, {}, false, {}), geometry, false},
        {"display regions placed", ProtectedApplicationMaskSnapshot::withDisplayRegions(1, {{0, 0, 10, 10}}, {0, 0, 1440, 900}, false, {42}),
         geometry, false},
    };
    // One compositor serves all cases, each mask replacing the one before. The last case must stay
    // last: its mask is still set when the frame after the loop is composed.
    for (const auto& c : cases) {
        compositor.setProtectedApplicationMask(c.mask);
        const auto output = compositor.compose(source, at(0), c.geometry);
        // The source fills (96, 0, 1728, 1080) at 1.2 pixels per source pixel.
        const bool probeObscured = pixelAt(output, probeX, probeY).red < 100 && pixelAt(output, probeX + 1, probeY).red < 100 &&
                                   pixelAt(output, probeX + 3, probeY).red < 100;
        // Three pixels have to be dark at once, as a single dark one could be a dark square of the
        // checkerboard.
        EXPECT_EQ(probeObscured, c.masksAll) << c.name;
    }
    // Placed display regions: the top-left 10 x 10 points land at (96, 0, 12, 12) from the top.
    const auto output = compositor.compose(source, at(0), geometry);
    EXPECT_LT(pixelAt(output, 100, 5).red, 100);
    EXPECT_LT(pixelAt(output, 97, 2).red + pixelAt(output, 98, 2).red + pixelAt(output, 99, 2).red, 300);
    compositor.setProtectedApplicationMask(std::nullopt);
    EXPECT_FALSE(compositor.protectedApplicationMask());
}

TEST_F(VideoFrameCompositorTest, WatermarkStaysVisibleOverTheFullMask) {
    // The source is black, so light at the probe comes from the watermark and not from the
    // picture.
    const auto unmasked = compositor.compose(solid(1920, 1080, 0xFF000000U), at(0), std::nullopt);
    compositor.setProtectedApplicationMask(ProtectedApplicationMaskSnapshot::withCanvasRegions(1, {}, true, {}));
    const auto masked = compositor.compose(solid(1920, 1080, 0xFF000000U), at(0), std::nullopt);
    // The bright inner disc of the mark at the centre of its 81-pixel square.
    const int cx = 1920 - 19 - 41;
    const int cy = 1080 - 19 - 41;
    EXPECT_GT(pixelAt(unmasked, cx, cy).blue, 200);
    // The mask covers the whole canvas, so the mark keeps its colour only if it is laid on after
    // the mask.
    EXPECT_TRUE(same(pixelAt(masked, cx, cy), pixelAt(unmasked, cx, cy)));
}

// The dissolve runs on frame times, not on the moment of the switch. beginDisplayTransition()
// leaves the start unset, and the first frame composed after it sets the start, here 20.0. Half
// way at 20.09 means a length of 0.18 seconds: 255 * (1 - 0.09 / 0.18) is 127.5, expected as 128.
TEST_F(VideoFrameCompositorTest, DissolvesFromThePreviousFrameAfterADisplaySwitch) {
    compositor.beginDisplayTransition(Style::shortCrossfade);  // nothing output yet: nothing to dissolve from
    EXPECT_FALSE(compositor.pendingTransition());

    (void)compositor.compose(solid(1920, 1080, red), at(10), std::nullopt);
    compositor.beginDisplayTransition(Style::shortCrossfade);
    EXPECT_TRUE(compositor.pendingTransition());
    EXPECT_FALSE(compositor.transitionStart());

    struct Step {
        double time;
        int expectedRed;
        bool stillRunning;
    };
    // The steps share one dissolve and depend on their order. The frame at 19.0 must not move the
    // start back, since 20.09 still has to be half way from 20.0.
    for (const auto& [time, expectedRed, stillRunning] : std::vector<Step>{
             {20.0, 255, true},     // the first frame shows the previous picture
             {19.0, 255, true},     // a frame before the start counts as progress 0
             {20.09, 128, true},    // half way
             {20.18, 0, false},     // done: the new content alone
         }) {
        const auto output = compositor.compose(solid(1920, 1080, blue), at(time), std::nullopt);
        const auto probe = pixelAt(output, probeX, probeY);
        EXPECT_NEAR(probe.red, expectedRed, 2) << time;
        EXPECT_NEAR(probe.blue, 255 - expectedRed, 2) << time;
        EXPECT_EQ(compositor.pendingTransition(), stillRunning) << time;
    }
    // Once the dissolve is done, the old picture and the start time are let go, so the next frame
    // is composed without a blend.
    EXPECT_FALSE(compositor.hasTransitionSource());
    EXPECT_FALSE(compositor.transitionStart());
    const auto after = compositor.compose(solid(1920, 1080, red), at(20.2), std::nullopt);
    EXPECT_GT(pixelAt(after, probeX, probeY).red, 250);
}

TEST_F(VideoFrameCompositorTest, InstantStylePrivacyAndDiscardingCancelTheDissolve) {
    (void)compositor.compose(solid(1920, 1080, red), at(0), std::nullopt);
    compositor.beginDisplayTransition(Style::shortCrossfade);
    // A later switch with the instant style cancels the dissolve that was still waiting for its
    // first frame.
    compositor.beginDisplayTransition(Style::instant);
    EXPECT_FALSE(compositor.pendingTransition());

    compositor.beginDisplayTransition(Style::shortCrossfade);
    // Discarding drops both the dissolve and the frame it would start from, so the next switch
    // finds nothing to dissolve from.
    compositor.discardLastFrame();
    EXPECT_FALSE(compositor.pendingTransition());
    EXPECT_TRUE(compositor.lastFrame().isEmpty());
    compositor.beginDisplayTransition(Style::shortCrossfade);
    EXPECT_FALSE(compositor.pendingTransition());

    // After a privacy frame, a switch dissolves from that frame.
    (void)compositor.compose(solid(1920, 1080, red), at(1), std::nullopt);
    compositor.beginDisplayTransition(Style::shortCrossfade);
    // Entering privacy ends the dissolve at once, and the privacy frame takes the place of the
    // last frame.
    const auto privacy = compositor.enterPrivacy("Recording is paused");
    EXPECT_FALSE(compositor.pendingTransition());
    EXPECT_TRUE(privacy.sharesPixelsWith(compositor.lastFrame()));
    compositor.beginDisplayTransition(Style::shortCrossfade);
    const auto first = compositor.compose(solid(1920, 1080, blue), at(2), std::nullopt);
    // This is progress 0, so the blue source does not show yet.
    EXPECT_TRUE(same(pixelAt(first, 10, 10), pixelAt(privacy, 10, 10)));
}

TEST_F(VideoFrameCompositorTest, PrivacyFramesCarryTheWatermark) {
    // An empty message, on a compositor that has composed nothing yet, still gives a frame with
    // background and mark.
    const auto frame = compositor.enterPrivacy("");
    EXPECT_NEAR(pixelAt(frame, 10, 10).blue, 19, 1);
    EXPECT_GT(pixelAt(frame, 1920 - 60, 1080 - 60).blue, 200);
    // Each call hands out a new buffer; the earlier one is never drawn over.
    const auto second = compositor.enterPrivacy("Another message");
    EXPECT_FALSE(second.sharesPixelsWith(frame));
}

// Compares through row(), so bytes that may follow a row's last pixel are left out. Sizes are
// checked first, because reading b by a's dimensions could run past a smaller buffer.
bool samePixels(const platform::PixelBuffer& a, const platform::PixelBuffer& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y) {
        if (!std::equal(a.row(y), a.row(y) + static_cast<std::ptrdiff_t>(a.width()) * 4, b.row(y))) return false;
    }
    return true;
}

// Freezing marks the pixels as finished. Without it, composeDeferringWatermark() does not pass a
// buffer through, as the "still being written" case below shows.
platform::PixelBuffer frozen(platform::PixelBuffer buffer) {
    buffer.freeze();
    return buffer;
}

// A frame passes through as it is when it is canvas-sized, frozen and without a mask. It then
// shares the source's pixels and carries the watermark beside them. The other three cases each
// break one of these conditions and come back with the watermark already drawn in. Either way
// flattened() must give exactly the picture of compose().
TEST(VideoFrameCompositor, DeferredWatermarkGivesThePictureComposeGives) {
    struct Case {
        const char* name;
        platform::PixelBuffer source;
        std::optional<ProtectedApplicationMaskSnapshot> mask;
        bool passesAsIs;
    };
    const auto masked = ProtectedApplicationMaskSnapshot::withCanvasRegions(1, {Rect(100, 100, 50, 50)}, false, {});
    std::vector<Case> cases;
    cases.push_back({"canvas-sized", frozen(checkerboard(1920, 1080)), std::nullopt, true});
    cases.push_back({"still being written", checkerboard(1920, 1080), std::nullopt, false});
    cases.push_back({"scaled", frozen(checkerboard(2560, 1600)), std::nullopt, false});
    cases.push_back({"masked", frozen(checkerboard(1920, 1080)), masked, false});
    for (const auto& c : cases) {
        // Each case gets two fresh compositors, because a call replaces the last frame and the
        // mask would stay set for the next case.
        VideoFrameCompositor deferring{Size{1920, 1080}, std::nullopt};
        VideoFrameCompositor composing{Size{1920, 1080}, std::nullopt};
        deferring.setProtectedApplicationMask(c.mask);
        composing.setProtectedApplicationMask(c.mask);
        const auto frame = deferring.composeDeferringWatermark(c.source, at(0), std::nullopt);
        const auto expected = composing.compose(c.source, at(0), std::nullopt);
        EXPECT_EQ(frame.watermarkIsPending(), c.passesAsIs) << c.name;
        EXPECT_EQ(frame.pixels.sharesPixelsWith(c.source), c.passesAsIs) << c.name;
        // The last frame is kept in the form that went out, even when its watermark is still
        // pending.
        EXPECT_TRUE(frame.pixels.sharesPixelsWith(deferring.lastFrame())) << c.name;
        EXPECT_TRUE(samePixels(deferring.flattened(frame), expected)) << c.name;
        if (c.passesAsIs) {
            // The watermark goes exactly where compose() lays it.
            const auto& foreground = *deferring.watermark().foreground();
            EXPECT_TRUE(frame.watermark.image.sharesPixelsWith(foreground.image));
            EXPECT_EQ(frame.watermark.x, foreground.x);
            EXPECT_EQ(frame.watermark.y, foreground.y);
        }
    }
}

// The frame kept here passed through, so its pixels hold no watermark. The dissolve must still
// begin with the mark in place, or the picture would differ from that of compose() at progress 0.
TEST(VideoFrameCompositor, DissolveFromADeferredFrameStartsFromItsWatermarkedPicture) {
    VideoFrameCompositor deferring{Size{1920, 1080}, std::nullopt};
    VideoFrameCompositor composing{Size{1920, 1080}, std::nullopt};
    const auto previous = frozen(checkerboard(1920, 1080));
    (void)deferring.composeDeferringWatermark(previous, at(10), std::nullopt);
    (void)composing.compose(previous, at(10), std::nullopt);
    deferring.beginDisplayTransition(Style::shortCrossfade);
    composing.beginDisplayTransition(Style::shortCrossfade);
    // Half way through: the dissolve runs, so nothing passes as it is.
    const auto next = frozen(solid(1920, 1080, blue));
    // Both compositors get the same times in the same order, so both dissolves start at 20.0 and
    // are half way at 20.09.
    for (const double time : {20.0, 20.09}) {
        const auto frame = deferring.composeDeferringWatermark(next, at(time), std::nullopt);
        EXPECT_FALSE(frame.watermarkIsPending()) << time;
        EXPECT_TRUE(samePixels(frame.pixels, composing.compose(next, at(time), std::nullopt))) << time;
    }
}

TEST(VideoFrameCompositor, ConstructionErrors) {
    // A canvas without width is refused by the constructor, with the privacy renderer's error and
    // not with VideoCompositorError.
    EXPECT_THROW(VideoFrameCompositor(Size{0, 1080}, std::nullopt), PrivacyFrameRendererError);
    using E = VideoCompositorError;
    EXPECT_EQ(E(E::CannotAllocatePixelBuffer{-12}).message(), "Could not allocate a video pixel buffer (-12).");
    EXPECT_EQ(E(E::CannotCreatePixelBufferPool{}).message(), "Could not create the reusable video pixel-buffer pool.");
}

}  // namespace
}  // namespace video_frame_compositor_tests

}  // namespace zentavo::core
