#include "rigs/RigRequirement.h"
#include "Platform/X11/Capture/X11FrameComposer.h"
#include "Platform/X11/Capture/X11LeftBehindWatch.h"
#include "Platform/X11/DesktopEntryCatalog.h"
#include "Platform/X11/RefusalMemory.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ContentReader.h"
#include "Support/PixelCounting.h"

#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace zentavo::platform {

namespace x11_frame_composer_tests {
namespace {

using test::TestWindowProcess;

constexpr std::uint32_t red = 0xff0000;
constexpr std::uint32_t green = 0x00ff00;
constexpr std::uint32_t blue = 0x0000ff;

std::uint32_t pixelAt(const X11ComposedFrame& frame, int x, int y) {
    std::uint32_t value = 0;
    std::memcpy(&value, frame.pixels + frame.stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 4, 4);
    return value & 0xffffff;
}

std::size_t countColour(const X11ComposedFrame& frame, std::uint32_t rgb) {
    const std::array<std::uint8_t, 3> bgr{static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                                          static_cast<std::uint8_t>(rgb >> 16)};
    std::size_t count = 0;
    for (int y = 0; y < frame.height; ++y) {
        count += zentavo::testing::countNearColour(frame.pixels + frame.stride * static_cast<std::size_t>(y),
                                                   static_cast<std::size_t>(frame.width), 4, bgr, 0);
    }
    return count;
}

std::string geometry(int w, int h, int x, int y) {
    return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
}

#define ZENTAVO_START_COMPOSER(rig)                   \
    start(rig);                                       \
    if (IsSkipped() || HasFatalFailure()) return

class X11FrameComposerTest : public ::testing::Test {
protected:
    // Skips the test when the rig is not running: the test body then returns through
    // ZENTAVO_START_COMPOSER, since a skip inside a helper leaves only the helper.
    void start(const std::string& rig) {
        const auto display = test::x11RigDisplay(rig);
        if (!display) ZENTAVO_MISSING_RIG() << "the " << rig << " rig is not running; run through ctest";
        display_ = *display;
        connection_ = X11Connection::open(display_);
        // The application's watch of the display, as every composer of the application has it.
        watch_ = std::make_shared<X11LeftBehindWatch>(display_);
        composer_ = std::make_unique<X11FrameComposer>(connection_, watch_);
        ASSERT_FALSE(composer_->monitors().empty());
    }

    std::unique_ptr<TestWindowProcess> window(std::uint32_t colour, int w, int h, int x, int y,
                                              std::vector<std::string> extra = {}) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x", colour);
        std::vector<std::string> options{"--color", hex, "--geometry", geometry(w, h, x, y)};
        options.insert(options.end(), extra.begin(), extra.end());
        return std::make_unique<TestWindowProcess>(display_, options);
    }

    // Composes until `ready` holds (the window manager places windows asynchronously), checking
    // `invariant` on every frame on the way. Returns the first frame that satisfies `ready`.
    // The deadline is a safety net for a loaded machine, not a measure of speed.
    X11ComposedFrame composeUntil(const X11CaptureScope& scope, const std::function<bool(const X11ComposedFrame&)>& ready,
                                  const std::function<void(const X11ComposedFrame&)>& invariant = {}, X11WindowScreen* screen = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            X11ComposedFrame frame = composer_->compose(scope, false, screen);
            if (frame.status == X11FrameStatus::complete && invariant) invariant(frame);
            if (frame.status == X11FrameStatus::complete && ready(frame)) return frame;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the expected picture never appeared; the last frame: " << describe(frame);
                return frame;
            }
        }
    }

    // A round trip on the composer's own connection: every notification the server sent the
    // composer before it is queued for the next drain, and every request the composer sent
    // before it (the answers to reports among them) has been carried out.
    void roundTripOnComposerConnection() {
        xcb_connection_t* c = connection_->raw();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // Takes in reports and round-trips until a round trip brings no further report of a shown
    // window: then every change so far is answered and no report of it is on its way.
    bool reportsSettle() {
        for (int round = 0; round < 100; ++round) {
            roundTripOnComposerConnection();
            composer_->watchUntil(std::chrono::steady_clock::now(), -1);
            if (composer_->takeReportTimes().empty()) return true;
        }
        return false;
    }

    // Whether the composer has sent the server a request that the server has not read yet, as
    // a client holding the server makes every other client's requests wait. Its socket's send
    // queue holds them; the composer sends nothing before it has taken in the notifications.
    bool composerWaitsOnServer() const {
        int queued = 0;
        return ::ioctl(xcb_get_file_descriptor(connection_->raw()), SIOCOUTQ, &queued) == 0 && queued > 0;
    }

    // Takes in the server's notifications until a report of a window the last frame showed
    // arrives (true: the capture would time it), or until `limit` passes (false). Reports taken
    // before the call count too; take them first where only new ones should.
    bool reportArrives(std::chrono::steady_clock::duration limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            composer_->watchUntil(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)), -1);
            if (!composer_->takeReportTimes().empty()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
    }

    static std::string describe(const X11ComposedFrame& frame) {
        if (frame.status != X11FrameStatus::complete) return "status " + std::to_string(static_cast<int>(frame.status));
        return std::to_string(frame.width) + "x" + std::to_string(frame.height) + (frame.repeated ? " repeated" : "") +
               ", red " + std::to_string(countColour(frame, red)) + ", green " + std::to_string(countColour(frame, green)) +
               ", blue " + std::to_string(countColour(frame, blue));
    }

    // Composes until the status is `wanted`; returns whether it came.
    bool composeUntilStatus(const X11CaptureScope& scope, X11FrameStatus wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (composer_->compose(scope, false).status == wanted) return true;
        }
        return false;
    }

    X11CaptureScope displayScope(X11CaptureScope::Kind kind, std::vector<std::int32_t> processes,
                                 std::vector<std::uint32_t> windows = {}, std::size_t monitor = 0) {
        return {kind, composer_->monitors().at(monitor).id, std::move(processes), std::move(windows), false};
    }

    std::string display_;
    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<X11LeftBehindWatch> watch_;
    std::unique_ptr<X11FrameComposer> composer_;
};

const auto noGreen = [](const X11ComposedFrame& frame) { ASSERT_EQ(countColour(frame, green), 0U) << "a protected pixel reached a frame"; };

TEST_F(X11FrameComposerTest, ExcludedProcessNeverAppearsWhateverItsWindowsDo) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto visible = window(red, 400, 300, 100, 100);
    auto hidden = window(green, 300, 200, 200, 150);  // covers part of the red window
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {hidden->pid()});

    // Where the protected window lies over the permitted one, the permitted one shows through.
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, red) >= 400U * 300U * 9 / 10; }, noGreen);

    // Moved, resized, raised, activated, a new window, a menu that bypasses the window manager.
    const std::vector<std::string> steps{"move 0 50 400",  "resize 0 700 500",     "raise 0", "activate 0",
                                         "open --color 00ff00 --geometry 250x250+600+300",
                                         "open --color 00ff00 --override-redirect --geometry 150x300+120+120",
                                         "move 0 150 120"};
    for (const auto& step : steps) {
        hidden->command(step);
        for (int i = 0; i < 3; ++i) noGreen(composer_->compose(scope, false));
    }
    // Still composing the permitted window after all that.
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, red) >= 400U * 300U * 9 / 10; }, noGreen);
}

TEST_F(X11FrameComposerTest, ClientTakenIntoAPermittedFrameNeverShows) {
    ZENTAVO_START_COMPOSER("xvfb");
    // A protected client, and frames of another process (ours), permitted, that take the client
    // in and let it go again the way a window manager does, marked with WM_STATE or not yet,
    // while frames are composed. Until the client is marked, the frame's owner is the only
    // owner its top-level window has.
    auto hidden = window(green, 200, 150, 1400, 700, {"--override-redirect"});
    const xcb_window_t client = hidden->window(0);
    auto manager = X11Connection::open(display_);
    xcb_connection_t* c = manager->raw();
    const auto roundTrip = [c] { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
    const auto newFrame = [&] {
        const xcb_window_t frame = xcb_generate_id(c);
        const std::uint32_t values[] = {blue, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, manager->root(), 300, 300, 500, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, frame);
        return frame;
    };
    const xcb_atom_t wmState = manager->atoms().wmState;
    const auto takeIn = [&](xcb_window_t frame, bool marked) {
        xcb_reparent_window(c, client, frame, 20, 20);
        if (marked) {
            const std::uint32_t state[] = {1, XCB_NONE};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, wmState, wmState, 32, 2, state);
        }
    };
    const auto letGo = [&] {
        xcb_delete_property(c, client, wmState);
        xcb_reparent_window(c, client, manager->root(), 1400, 700);
    };
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {hidden->pid()});
    const auto wholeFrame = [](const X11ComposedFrame& f) { return countColour(f, blue) == 500U * 400U; };
    xcb_window_t frame = newFrame();
    roundTrip();
    composeUntil(scope, wholeFrame, noGreen);
    xcb_destroy_window(c, frame);

    std::atomic<bool> stop{false};
    std::atomic<int> raced{0};
    // The churn may run only a few rounds ahead of the frames. Unbounded, a moment in which
    // the composing thread gets no processor lets the server queue events for it faster than
    // the server can later hand them over (the drain costs more the longer the queue), and the
    // test measures the X server's backlog instead of the composer.
    constexpr int roundsPerFrame = 16;
    std::thread reparenting([&] {
        for (int i = 0; !stop.load(); ++i) {
            while (!stop.load() && i > (raced.load() + 1) * roundsPerFrame) std::this_thread::sleep_for(std::chrono::microseconds(200));
            const xcb_window_t churned = newFrame();
            takeIn(churned, i % 2 == 0);
            roundTrip();
            letGo();
            xcb_destroy_window(c, churned);
            roundTrip();
        }
    });
    // At least 10 frames against the churn, and up to 400 as 20 s allow: a sanitized build on two
    // busy cores, sharing them with the X server, makes each frame take many times longer.
    const auto racingUntil = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (; raced < 10 || (raced < 400 && std::chrono::steady_clock::now() < racingUntil); ++raced) {
        const auto composed = composer_->compose(scope, false);
        if (composed.status == X11FrameStatus::complete) noGreen(composed);
        if (HasFatalFailure()) break;
    }
    stop = true;
    reparenting.join();
    EXPECT_GE(raced.load(), 10);

    // Settled inside, unmarked: the client is the frame's guest and costs its own rectangle; the
    // frame shows around it. Once it let the client go, the frame's picture keeps the client's
    // last one where nothing paints over it (a frame without a background the server paints):
    // that place stays out while the frame paints elsewhere, and is drawn again once the frame
    // has painted over it. Another frame that never held it is drawn whole.
    frame = xcb_generate_id(c);
    const std::uint32_t unpainted[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, manager->root(), 300, 300, 500, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, unpainted);
    xcb_map_window(c, frame);
    const xcb_gcontext_t paint = xcb_generate_id(c);
    xcb_create_gc(c, paint, frame, XCB_GC_FOREGROUND, &blue);
    const auto fill = [&](X11Rect r) {
        const xcb_rectangle_t box{static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                                  static_cast<std::uint16_t>(r.height)};
        xcb_poly_fill_rectangle(c, frame, paint, 1, &box);
        roundTrip();
    };
    fill({0, 0, 500, 400});
    composeUntil(scope, wholeFrame, noGreen);
    takeIn(frame, false);
    roundTrip();
    constexpr std::size_t aroundTheClient = 500U * 400U - 200U * 150U;
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, blue) == aroundTheClient; }, noGreen);
    letGo();
    roundTrip();
    fill({300, 0, 200, 400});  // beside where the client was (20,20 200x150)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(countColour(composer_->compose(scope, false), blue), aroundTheClient);
    fill({0, 0, 300, 400});
    composeUntil(scope, wholeFrame, noGreen);
    xcb_free_gc(c, paint);
    xcb_destroy_window(c, frame);
    newFrame();
    roundTrip();
    composeUntil(scope, wholeFrame, noGreen);
}

TEST_F(X11FrameComposerTest, WindowsComingAndGoingBetweenReadsNeverBreakAFrame) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto churn = window(red, 300, 200, 100, 100);
    auto hidden = window(green, 500, 400, 50, 50);
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {hidden->pid()});
    // Windows opened and destroyed while frames are composed: some vanish between the window
    // list and the copy. Every frame is complete or blank, and none shows the excluded process.
    for (int i = 0; i < 20; ++i) {
        churn->command("open --color ff0000 --geometry 200x200+" + std::to_string(300 + i * 10) + "+300");
        const auto frame = composer_->compose(scope, false);
        ASSERT_TRUE(frame.status == X11FrameStatus::complete || frame.status == X11FrameStatus::blank);
        if (frame.status == X11FrameStatus::complete) noGreen(frame);
        churn->command("close " + std::to_string(i + 1));
        hidden->command(i % 2 == 0 ? "raise 0" : "move 0 " + std::to_string(40 + i) + " 60");
        noGreen(composer_->compose(scope, false));
    }
}

TEST_F(X11FrameComposerTest, UnchangedFramesRepeatAndAnyChangeIsComposed) {
    ZENTAVO_START_COMPOSER("xvfb");
    // A window of our own whose content the test repaints: managed, so its content lives in a
    // client window inside the window manager's frame, and covered by an excluded window, so
    // a repaint changes nothing on the screen itself.
    auto painter = X11Connection::open(display_);
    xcb_connection_t* c = painter->raw();
    const xcb_window_t own = xcb_generate_id(c);
    const std::uint32_t redPixel = red;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, own, painter->root(), 300, 300, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &redPixel);
    // User-specified position and size, so the window manager puts it where the test says.
    std::uint32_t hints[18] = {1U | 2U, 300, 300, 400, 300};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(c, own);
    xcb_flush(c);
    auto cover = window(green, 600, 500, 200, 200);
    cover->command("raise 0");
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {cover->pid()});
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, red) >= 390U * 290U; }, noGreen);
    // Once the window manager has finished decorating, nothing changes: frames repeat.
    const auto settled = composeUntil(scope, [](const X11ComposedFrame& f) { return f.repeated; }, noGreen);
    EXPECT_GE(countColour(settled, red), 390U * 290U);

    const std::uint32_t bluePixel = blue;
    xcb_change_window_attributes(c, own, XCB_CW_BACK_PIXEL, &bluePixel);
    xcb_clear_area(c, 0, own, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // The repaint's report is timed as it arrives, without composing.
    EXPECT_TRUE(reportArrives(std::chrono::seconds(30)));
    const auto changed = composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, blue) >= 390U * 290U; }, noGreen);
    EXPECT_FALSE(changed.repeated);
    EXPECT_EQ(countColour(changed, red), 0U);

    // A shown window's move changes the layout, once the window manager made it. (The excluded
    // window's would not: nothing it does changes a frame.)
    const std::uint32_t position[] = {320, 320};
    xcb_configure_window(c, own, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    xcb_flush(c);
    composeUntil(scope, [](const X11ComposedFrame& f) { return !f.repeated; }, noGreen);
}

// The capture keeps its reads clear of where the shown windows' reports land; an excluded window
// that repaints or moves changes nothing a frame shows, so its reports must not count there, or
// a protected application animating at the capture rate would push the reads away from the
// repaints they should keep clear of. Nor does either make a frame compose anew. (Both windows
// bypass the window manager, which redraws its frames as windows move.)
TEST_F(X11FrameComposerTest, RepaintsAndMovesOfAnExcludedWindowAreNotTimedAndChangeNoFrame) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto shown = window(red, 300, 200, 100, 100, {"--override-redirect"});
    auto excluded = window(green, 300, 200, 600, 100, {"--override-redirect"});
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {excluded->pid()});
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, red) >= 290U * 190U; }, noGreen);
    composeUntil(scope, [](const X11ComposedFrame& f) { return f.repeated; }, noGreen);

    auto painter = X11Connection::open(display_);
    xcb_connection_t* c = painter->raw();
    const auto repaint = [&](std::uint32_t windowID) {
        const std::uint32_t pixel = blue;
        xcb_change_window_attributes(c, windowID, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(c, 0, windowID, 0, 0, 0, 0);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    };
    [[maybe_unused]] const auto earlier = composer_->takeReportTimes();
    repaint(excluded->window());
    EXPECT_FALSE(reportArrives(std::chrono::milliseconds(500)));
    // Elsewhere, then over the shown window, whose own picture lies under it: the frame stays as
    // it was. (Moving off it again would uncover it, which the server reports as its damage.)
    for (const auto& [x, y] : {std::pair{650U, 400U}, std::pair{350U, 150U}}) {
        const std::uint32_t position[] = {x, y};
        xcb_configure_window(c, excluded->window(), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        EXPECT_FALSE(reportArrives(std::chrono::milliseconds(500))) << x;
        const X11ComposedFrame frame = composer_->compose(scope, false);
        EXPECT_TRUE(frame.repeated) << x;
        EXPECT_GE(countColour(frame, red), 290U * 190U) << x;
        EXPECT_EQ(countColour(frame, blue), 0U) << x;  // the excluded window's colour by now
    }
    repaint(shown->window());
    EXPECT_TRUE(reportArrives(std::chrono::seconds(30)));
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, blue) >= 290U * 190U; }, noGreen);
}

// A repaint that lands after a frame took its reports, but before the server executed the frame's
// copy, is in that frame. Its report arrives afterwards and must not pass for new content: the
// next frame would compose it again and count it as a repaint no frame holds. The server, held
// by another client, cannot execute the copy until the repaint is done.
TEST_F(X11FrameComposerTest, ARepaintTheLastFrameHoldsIsNotComposedAgain) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto shown = window(red, 300, 200, 100, 100);
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, red) >= 290U * 190U; });
    composeUntil(scope, [](const X11ComposedFrame& f) { return f.repeated; });

    auto painter = X11Connection::open(display_);
    xcb_connection_t* c = painter->raw();
    const auto paint = [&](std::uint32_t colour) {
        xcb_change_window_attributes(c, shown->window(), XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(c, 0, shown->window(), 0, 0, 0, 0);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    };
    // A change for the next frame to copy, answered by the composer before the server is held.
    [[maybe_unused]] const auto earlier = composer_->takeReportTimes();
    paint(0x808080);
    ASSERT_TRUE(reportArrives(std::chrono::seconds(30)));
    ASSERT_TRUE(reportsSettle());

    xcb_grab_server(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    X11ComposedFrame frame;
    std::thread composing([&] { frame = composer_->compose(scope, false); });
    // The frame has taken its reports and its requests wait for the server. The deadline only
    // ends a composer that never sends one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!composerWaitsOnServer() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const bool held = composerWaitsOnServer();
    paint(blue);
    xcb_ungrab_server(c);
    xcb_flush(c);
    composing.join();
    ASSERT_TRUE(held) << "the frame sent the server nothing";
    ASSERT_EQ(frame.status, X11FrameStatus::complete);
    EXPECT_GE(countColour(frame, blue), 290U * 190U);
    // The held repaint's report was sent before the frame's replies, so it is queued by now.
    const X11ComposedFrame next = composer_->compose(scope, false);
    EXPECT_TRUE(next.repeated);
    EXPECT_EQ(next.missedUpdates, 0);
}

// Other clients may keep the server busy with changes for as long as they like (here root
// properties rotated all the time, one notification to the composer per property and rotation);
// frames must keep coming meanwhile instead of the composer reading notifications for as long as
// they flow. Progress is counted against the flood, not the clock, and the flood is paced by the
// composer: the clients hold back while more than `ahead` of their changes wait to be taken in.
// At a fixed rate, a starved composer (sanitized, beside processor hogs) fell behind, and the
// backlog the server queued for it, which each frame must read before its replies, grew from
// frame to frame whatever the composer did. Paced, a frame that takes in what was queued when it
// began and leaves later arrivals to the next sees at most about twice `ahead` go by, however
// slow it is; one that reads for as long as notifications come is refilled as fast as it reads
// wherever the server makes them faster than it takes them in.
TEST_F(X11FrameComposerTest, FramesKeepComingWhileOtherClientsFloodTheServer) {
    ZENTAVO_START_COMPOSER("xvfb");
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
    ASSERT_EQ(composer_->compose(scope, false).status, X11FrameStatus::complete);
    constexpr std::uint64_t ahead = 20'000;
    constexpr std::uint64_t changesWithoutAFrame = 10 * ahead;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> changesSent{0};
    const std::uint64_t takenBefore = composer_->notificationsTakenIn();
    const auto backlog = [&] { return changesSent.load() - std::min(changesSent.load(), composer_->notificationsTakenIn() - takenBefore); };
    // Each request rotates a set of root properties, one notification per property: the server
    // makes notifications far faster than from one change per request, so the flood outruns a
    // composer that keeps reading.
    constexpr int propertiesPerChange = 512;
    std::vector<xcb_atom_t> properties;
    {
        auto setup = X11Connection::open(display_);
        xcb_connection_t* c = setup->raw();
        for (int i = 0; i < propertiesPerChange; ++i) {
            const std::string name = "ZENTAVO_FLOOD_" + std::to_string(i);
            X11Reply<xcb_intern_atom_reply_t> atom(
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
            ASSERT_TRUE(atom);
            properties.push_back(atom->atom);
            const std::uint32_t value = static_cast<std::uint32_t>(i);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, setup->root(), atom->atom, XCB_ATOM_CARDINAL, 32, 1, &value);
        }
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    std::vector<std::thread> flooders;
    for (int i = 0; i < 3; ++i) {
        flooders.emplace_back([&] {
            auto connection = X11Connection::open(display_);
            xcb_connection_t* c = connection->raw();
            for (std::uint32_t n = 1; !stop.load(); ++n) {
                xcb_rotate_properties(c, connection->root(), propertiesPerChange, 1, properties.data());
                if (n % 4 == 0) {
                    xcb_flush(c);
                    changesSent += 4 * propertiesPerChange;
                    while (backlog() > ahead && !stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        });
    }
    constexpr int wanted = 10;
    std::uint64_t mostChangesForOneFrame = 0;
    bool stuck = false;
    // The frames count from a flood in full flow: each connection opened and sending.
    const auto floodDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (changesSent.load() < 3'000 && std::chrono::steady_clock::now() < floodDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::atomic<int> composed{0};
    std::atomic<std::uint64_t> sentAtLastFrame{changesSent.load()};
    std::thread composing([&] {
        while (composed.load() < wanted && !stop.load()) {
            if (composer_->compose(scope, false).status != X11FrameStatus::complete) continue;
            sentAtLastFrame = changesSent.load();
            ++composed;
        }
    });
    // Only a flood that stopped itself (or a hang) leaves the end to the clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (composed.load() < wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::uint64_t sinceFrame = changesSent.load() - sentAtLastFrame.load();
        mostChangesForOneFrame = std::max(mostChangesForOneFrame, sinceFrame);
        if (sinceFrame > changesWithoutAFrame) {
            stuck = true;
            break;
        }
    }
    const int framesDuringFlood = composed.load();
    stop = true;
    composing.join();
    for (auto& flooder : flooders) flooder.join();
    std::printf("flood: %d frames, at most %llu changes sent during one frame, %llu in all\n", framesDuringFlood,
                static_cast<unsigned long long>(mostChangesForOneFrame), static_cast<unsigned long long>(changesSent.load()));
    EXPECT_FALSE(stuck) << changesWithoutAFrame << " changes went by without a frame";
    EXPECT_GE(framesDuringFlood, wanted);
}

TEST_F(X11FrameComposerTest, WindowsOfAnotherDepthAreDrawn) {
    ZENTAVO_START_COMPOSER("xvfb");
    // A 32-bit ARGB window of our own, opaque red, on a 24-bit screen.
    auto client = X11Connection::open(display_);
    xcb_connection_t* c = client->raw();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_visualid_t visual = XCB_NONE;
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem > 0 && visual == XCB_NONE; xcb_depth_next(&depth)) {
        if (depth.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(depth.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) visual = v.data->visual_id;
        }
    }
    if (visual == XCB_NONE) GTEST_SKIP() << "the server offers no 32-bit visual";
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    const xcb_window_t own = xcb_generate_id(c);
    const std::uint32_t values[] = {0xffff0000, 0, 1, colormap};
    xcb_create_window(c, 32, own, screen->root, 400, 400, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
    xcb_map_window(c, own);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const auto scope = displayScope(X11CaptureScope::Kind::displayIncludingWindows, {}, {own});
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, red) == 300U * 200U; });
    const X11CaptureScope alone{X11CaptureScope::Kind::window, 0, {}, {own}, false};
    const auto frame = composeUntil(alone, [](const X11ComposedFrame& f) { return f.width == 300 && f.height == 200; });
    EXPECT_EQ(countColour(frame, red), 300U * 200U);
}

TEST_F(X11FrameComposerTest, FiltersDrawOnlyWhatTheyPermit) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto a = window(red, 300, 200, 100, 100);
    auto b = window(blue, 300, 200, 500, 100);
    auto c = window(green, 300, 200, 900, 100);
    a->command("open --color ff0000 --geometry 200x100+100+500");

    struct Case {
        const char* name;
        X11CaptureScope scope;
        bool redShown, blueShown, greenShown;
    };
    const std::vector<Case> cases{
        {"including one process", displayScope(X11CaptureScope::Kind::displayIncludingProcesses, {a->pid()}), true, false, false},
        {"including two processes", displayScope(X11CaptureScope::Kind::displayIncludingProcesses, {a->pid(), b->pid()}), true, true, false},
        {"including windows", displayScope(X11CaptureScope::Kind::displayIncludingWindows, {}, {b->window(0), c->window(0)}), false, true, true},
        {"excluding with an excepted window", displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {c->pid(), b->pid()}, {c->window(0)}),
         true, false, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto frame = composeUntil(entry.scope, [&](const X11ComposedFrame& f) {
            return (countColour(f, red) > 0) == entry.redShown && (countColour(f, blue) > 0) == entry.blueShown &&
                   (countColour(f, green) > 0) == entry.greenShown;
        });
        if (!entry.redShown) {
            EXPECT_EQ(countColour(frame, red), 0U);
        }
        if (!entry.blueShown) {
            EXPECT_EQ(countColour(frame, blue), 0U);
        }
        if (!entry.greenShown) {
            EXPECT_EQ(countColour(frame, green), 0U);
        }
    }
    // A listed window's pop-up (a menu that bypasses the window manager) comes with it only
    // when child windows are included.
    b->command("open --color ff0000 --override-redirect --geometry 100x100+1500+600");
    auto windowsOnly = displayScope(X11CaptureScope::Kind::displayIncludingWindows, {}, {b->window(0)});
    EXPECT_EQ(countColour(composeUntil(windowsOnly, [](const X11ComposedFrame& f) { return countColour(f, blue) > 0; }), red), 0U);
    windowsOnly.includesChildWindows = true;
    composeUntil(windowsOnly, [](const X11ComposedFrame& f) { return countColour(f, red) == 100U * 100U; });

    // An included process's second window is drawn; an excepted one is not.
    const auto scope = displayScope(X11CaptureScope::Kind::displayIncludingProcesses, {a->pid()}, {a->window(1)});
    const auto frame = composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, red) >= 300U * 200U; });
    EXPECT_LT(countColour(frame, red), 300U * 200U + 200U * 100U);
}

TEST_F(X11FrameComposerTest, SingleWindowShowsItsOwnContentWhenCovered) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto covered = window(red, 320, 240, 300, 300);
    auto cover = window(blue, 600, 500, 200, 200);
    cover->command("raise 0");
    const X11CaptureScope scope{X11CaptureScope::Kind::window, 0, {}, {covered->window(0)}, false};
    const auto frame = composeUntil(scope, [](const X11ComposedFrame& f) { return f.width == 320 && f.height == 240; });
    EXPECT_EQ(countColour(frame, red), 320U * 240U) << "decorations or the covering window leaked into the window's frame";

    // Minimized: the client is unmapped at once, its frame only when the window manager gets
    // to it; the frame's last picture is never passed off as the window's.
    covered->command("minimize 0");
    EXPECT_EQ(composer_->compose(scope, false).status, X11FrameStatus::blank);
    covered->command("close 0");
    EXPECT_TRUE(composeUntilStatus(scope, X11FrameStatus::windowUnavailable));
}

TEST_F(X11FrameComposerTest, ProtectedWindowOnTheOtherDisplayStaysOut) {
    ZENTAVO_START_COMPOSER("xorg_dummy");
    ASSERT_GE(composer_->monitors().size(), 2U);
    const X11Rect second = composer_->monitors()[1].bounds;
    auto visible = window(red, 300, 200, second.x + 100, second.y + 100);
    auto hidden = window(green, 300, 200, 200, 200);  // on the first display
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {hidden->pid()}, {}, 1);
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, red) >= 300U * 200U; }, noGreen);
    // Dragged across the boundary and onto the captured display, over the permitted window.
    for (const int x : {second.x - 150, second.x + 50, second.x + 150}) {
        hidden->command("move 0 " + std::to_string(x) + " " + std::to_string(second.y + 120));
        for (int i = 0; i < 3; ++i) noGreen(composer_->compose(scope, false));
    }
    EXPECT_EQ(composer_->compose({X11CaptureScope::Kind::displayExcludingProcesses, 0xdeadbeef, {}, {}, false}, false).status,
              X11FrameStatus::displayUnavailable);
}

TEST_F(X11FrameComposerTest, UnpluggedDisplayIsReportedAndItsReturnResumesFrames) {
    ZENTAVO_START_COMPOSER("xorg_dummy");
    ASSERT_GE(composer_->monitors().size(), 2U);
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {}, {}, 1);
    ASSERT_EQ(composer_->compose(scope, false).status, X11FrameStatus::complete);
    ASSERT_EQ(test::runWithDisplay(display_, {"xrandr", "--output", "DUMMY1", "--off"}), 0);
    EXPECT_EQ(composer_->compose(scope, false).status, X11FrameStatus::displayUnavailable);
    ASSERT_EQ(test::runWithDisplay(display_, {"xrandr", "--output", "DUMMY1", "--mode", "1280x1024", "--pos", "1920x0"}), 0);
    EXPECT_EQ(composer_->compose(scope, false).status, X11FrameStatus::complete);
}

// A client that repaints its whole window as one copy from a pixmap of its own, as fast as the
// server takes it, each repaint in one colour, under a smaller permitted window that splits what
// is visible of it into pieces: every frame shows one repaint on all sides of the smaller window.
TEST_F(X11FrameComposerTest, EachFrameHoldsOneRepaintOfAWindow) {
    ZENTAVO_START_COMPOSER("xvfb");
    const X11Rect screen = composer_->monitors().at(0).bounds;
    auto painter = X11Connection::open(display_);
    xcb_connection_t* c = painter->raw();
    const xcb_window_t own = xcb_generate_id(c);
    const std::uint32_t attributes[] = {0x404040, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, own, painter->root(), static_cast<std::int16_t>(screen.x), static_cast<std::int16_t>(screen.y),
                      static_cast<std::uint16_t>(screen.width), static_cast<std::uint16_t>(screen.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, attributes);
    xcb_map_window(c, own);
    // The repaints: each a whole window of one colour, drawn off screen and copied in one request.
    const std::vector<std::uint32_t> colours{red, blue, 0xffff00, 0x00ffff};
    std::vector<xcb_pixmap_t> repaints;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, own, 0, nullptr);
    const std::uint8_t depth = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root_depth;
    for (const std::uint32_t colour : colours) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, depth, pixmap, own, static_cast<std::uint16_t>(screen.width), static_cast<std::uint16_t>(screen.height));
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(screen.width), static_cast<std::uint16_t>(screen.height)};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
        repaints.push_back(pixmap);
    }
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    auto middle = window(green, screen.width / 8, screen.height / 2, screen.x + screen.width / 2, screen.y + screen.height / 4,
                         {"--override-redirect"});
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
    composeUntil(scope, [&](const X11ComposedFrame& f) { return countColour(f, green) == std::size_t(screen.width / 8) * (screen.height / 2); });

    std::atomic<bool> painting{true};
    std::thread repainting([&] {
        for (std::size_t n = 0; painting.load(); ++n) {
            xcb_copy_area(c, repaints[n % repaints.size()], own, gc, 0, 0, 0, 0, static_cast<std::uint16_t>(screen.width),
                          static_cast<std::uint16_t>(screen.height));
            xcb_flush(c);
        }
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    });
    // Left, right, above and below the smaller window, on its middle lines.
    const std::vector<std::pair<int, int>> places{{10, screen.height / 2},
                                                  {screen.width - 10, screen.height / 2},
                                                  {screen.width / 2 + screen.width / 16, 10},
                                                  {screen.width / 2 + screen.width / 16, screen.height - 10}};
    int torn = 0;
    int frames = 0;
    for (int i = 0; i < 150; ++i) {
        reportArrives(std::chrono::seconds(10));
        const auto frame = composer_->compose(scope, true);
        if (frame.status != X11FrameStatus::complete) continue;
        ++frames;
        const std::uint32_t first = pixelAt(frame, places[0].first, places[0].second);
        for (const auto& [x, y] : places) {
            if (pixelAt(frame, x, y) != first) {
                ++torn;
                break;
            }
        }
    }
    painting = false;
    repainting.join();
    EXPECT_GT(frames, 0);
    EXPECT_EQ(torn, 0) << "of " << frames << " frames";
}

// Repaints of a shown window between two frames beyond the first are counted as missed; a
// window the scope leaves out counts for nothing.
TEST_F(X11FrameComposerTest, RepaintsNoFrameShowsAreCountedAsMissed) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto painter = X11Connection::open(display_);
    xcb_connection_t* c = painter->raw();
    const auto makeWindow = [&](std::int16_t x) {
        const xcb_window_t id = xcb_generate_id(c);
        const std::uint32_t attributes[] = {red, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, painter->root(), x, 100, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, attributes);
        xcb_map_window(c, id);
        return id;
    };
    const xcb_window_t shown = makeWindow(100);
    const xcb_window_t leftOut = makeWindow(600);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const auto scope = displayScope(X11CaptureScope::Kind::displayIncludingWindows, {}, {shown});
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, red) == 300U * 200U; });
    composeUntil(scope, [](const X11ComposedFrame& f) { return f.repeated; });  // the windows' first painting is done

    const auto serverCaughtUp = [](xcb_connection_t* connection) {
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    };
    // Each repaint is made and its report taken by a capture waiting for its next frame, before
    // the next repaint, as when an application repaints faster than the capture takes frames.
    std::uint32_t colour = red;
    const auto repaint = [&](xcb_window_t window) {
        colour = colour == red ? blue : red;
        xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(c, 0, window, 0, 0, 0, 0);
        serverCaughtUp(c);
        serverCaughtUp(connection_->raw());  // the report has reached the composer's connection
        // A window left out of the frame is not timed, but its report is taken all the same.
        if (window == shown) {
            EXPECT_TRUE(reportArrives(std::chrono::seconds(30)));
        } else {
            composer_->watchUntil(std::chrono::steady_clock::now(), -1);
        }
        serverCaughtUp(connection_->raw());  // its answer is in, so the next repaint reports again
    };
    struct Case {
        int shownRepaints;
        int leftOutRepaints;
        std::int64_t missed;
    };
    for (const Case& entry : {Case{1, 0, 0}, Case{3, 0, 2}, Case{0, 4, 0}, Case{2, 2, 1}}) {
        SCOPED_TRACE(std::to_string(entry.shownRepaints) + " repaints of the shown window, " + std::to_string(entry.leftOutRepaints) +
                     " of the one left out");
        for (int i = 0; i < entry.shownRepaints; ++i) repaint(shown);
        for (int i = 0; i < entry.leftOutRepaints; ++i) repaint(leftOut);
        const auto frame = composer_->compose(scope, false);
        ASSERT_EQ(frame.status, X11FrameStatus::complete);
        EXPECT_EQ(frame.missedUpdates, entry.missed);
        EXPECT_EQ(composer_->compose(scope, false).missedUpdates, 0);
    }
}

TEST_F(X11FrameComposerTest, CursorIsDrawnOnlyWhenAsked) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto background = window(red, 400, 400, 0, 0, {"--override-redirect"});
    ASSERT_EQ(test::runWithDisplay(display_, {"xdotool", "mousemove", "200", "200"}), 0);
    const auto scope = displayScope(X11CaptureScope::Kind::displayIncludingProcesses, {background->pid()});
    composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, red) == 400U * 400U; });
    const auto withCursor = composer_->compose(scope, true);
    ASSERT_EQ(withCursor.status, X11FrameStatus::complete);
    EXPECT_LT(countColour(withCursor, red), 400U * 400U);

    // The pointer moves on: where the cursor was is red again, with no trail, although the
    // window itself did not change and only the cursor's old place is composed again.
    ASSERT_EQ(test::runWithDisplay(display_, {"xdotool", "mousemove", "300", "300"}), 0);
    const auto moved = composer_->compose(scope, true);
    ASSERT_EQ(moved.status, X11FrameStatus::complete);
    EXPECT_LT(countColour(moved, red), 400U * 400U);
    for (int y = 170; y < 260; ++y) {
        for (int x = 170; x < 260; ++x) ASSERT_EQ(pixelAt(moved, x, y), red) << x << "," << y;
    }
}

// Names every window after its process and refuses one process, as the application screen
// does with a protected application.
class ProcessScreen final : public X11WindowScreen {
public:
    explicit ProcessScreen(std::int32_t refused) : refused_(refused) {}
    std::map<xcb_window_t, WindowClaims> claims(const std::vector<IdentitySubject>& subjects) override {
        std::map<xcb_window_t, WindowClaims> claimed;
        for (const auto& subject : subjects) {
            const std::string id = "process-" + std::to_string(subject.processId);
            claimed[subject.window] = std::vector<ApplicationClaim>{{id, id, ClaimWeight::names}};
        }
        return claimed;
    }
    bool admits(const ApplicationClaim& claim, std::int32_t /*processId*/) override {
        return claim.bundleIdentifier != "process-" + std::to_string(refused_);
    }

private:
    std::int32_t refused_;
};

// The window manager takes a frame down only once it gets to it, and a frame keeps the last
// picture of a client destroyed inside it: stopped, as a loaded machine may hold it, it leaves
// the frame of a protected window that quit on the screen, owned by itself alone. Kept out by
// the scope's processes, and by the verdicts on each window's application.
TEST_F(X11FrameComposerTest, AFrameLeftBehindByAProtectedWindowThatQuitNeverShows) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto visible = window(red, 400, 300, 100, 100);
    for (const bool byVerdict : {false, true}) {
        SCOPED_TRACE(byVerdict ? "kept out by its verdict" : "kept out by the scope");
        auto hidden = window(green, 400, 300, 700, 300);
        ProcessScreen screen(hidden->pid());
        const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses,
                                        byVerdict ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{hidden->pid()});
        X11WindowScreen* const screening = byVerdict ? &screen : nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const auto frame = composer_->compose(scope, false, screening);
            ASSERT_EQ(countColour(frame, green), 0U);
            if (countColour(frame, red) >= 400U * 300U) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the permitted window never showed";
        }

        const test::StoppedWindowManager manager("xvfb");
        ASSERT_TRUE(manager.stopped());
        hidden->kill();
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(countColour(composer_->compose(scope, false, screening), green), 0U) << "a protected pixel reached a frame";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// A protected window embedded in another application's window (reparented, as XEmbed containers
// and trays do) costs the rectangle it covers, not the window holding it; once it leaves, its last
// place stays black until the holder paints over it there.
TEST_F(X11FrameComposerTest, AProtectedWindowEmbeddedInAnotherCostsItsOwnRectangleAlone) {
    ZENTAVO_START_COMPOSER("xvfb");
    struct Host {
        std::string name;
        std::uint32_t colour;
        int width, height, x, y;
        std::vector<std::string> options;
        int cellX, cellY, cellWidth, cellHeight;
    };
    const std::vector<Host> hosts{
        {"an application window", red, 400, 300, 100, 100, {}, 50, 40, 100, 80},
        {"a panel's tray", blue, 600, 48, 300, 0, {"--type", "dock", "--override-redirect"}, 200, 8, 32, 32},
    };
    for (const auto& h : hosts) for (const bool listed : {false, true}) {
        SCOPED_TRACE(h.name + (listed ? ", its process listed as the recorder lists protected ones and its own" : ", by its verdict"));
        auto host = window(h.colour, h.width, h.height, h.x, h.y, h.options);
        // Not managed, as a window made to be embedded is not.
        auto hidden = window(green, h.cellWidth, h.cellHeight, 1200, 600, {"--override-redirect"});
        ProcessScreen screen(hidden->pid());
        const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses,
                                        listed ? std::vector<std::int32_t>{hidden->pid(), static_cast<std::int32_t>(::getpid())}
                                               : std::vector<std::int32_t>{});
        const std::size_t whole = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height);
        const std::size_t cell = static_cast<std::size_t>(h.cellWidth) * static_cast<std::size_t>(h.cellHeight);
        const auto hostPixels = [&](const X11ComposedFrame& f) { return countColour(f, h.colour); };
        composeUntil(scope, [&](const X11ComposedFrame& f) { return hostPixels(f) == whole; }, noGreen, &screen);

        hidden->command("embed 0 " + std::to_string(host->window(0)) + " " + std::to_string(h.cellX) + " " + std::to_string(h.cellY));
        const auto embedded = composeUntil(scope, [&](const X11ComposedFrame& f) { return hostPixels(f) == whole - cell; }, noGreen, &screen);
        // The host's own pixels around the cell keep showing while the cell stays black.
        std::size_t frames = 0;
        std::size_t shown = 0;
        for (; frames < 20; ++frames) {
            const auto frame = composer_->compose(scope, false, &screen);
            ASSERT_EQ(countColour(frame, green), 0U) << "a protected pixel reached a frame";
            if (frame.status == X11FrameStatus::complete && hostPixels(frame) == whole - cell) ++shown;
        }
        std::printf("[ measure ] %s: %zu of %zu host pixels in the frame with the protected window embedded; "
                    "%zu of %zu later frames show them all\n",
                    h.name.c_str(), hostPixels(embedded), whole, shown, frames);
        EXPECT_EQ(shown, frames);

        // Gone: the holder repaints where it was, and shows whole again.
        hidden->command("close 0");
        composeUntil(scope, [&](const X11ComposedFrame& f) { return hostPixels(f) == whole; }, noGreen, &screen);
    }
}

// Tabs of a tabbed container are windows of other clients stacked in one place, all mapped; the
// container raises the one shown. A protected tab beneath an ordinary one costs nothing once the
// ordinary one has painted over it, and all of its place again whenever it is raised.
TEST_F(X11FrameComposerTest, AProtectedTabBeneathAnotherCostsNothingOnceCovered) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto container = window(red, 400, 300, 100, 100);
    auto ordinary = window(blue, 300, 200, 1200, 600, {"--override-redirect"});
    auto hidden = window(green, 300, 200, 1200, 300, {"--override-redirect"});
    ProcessScreen screen(hidden->pid());
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
    const std::string into = " " + std::to_string(container->window(0)) + " 50 50";
    ordinary->command("embed 0" + into);
    hidden->command("embed 0" + into);
    const std::size_t tab = 300U * 200U;
    composeUntil(scope, [&](const X11ComposedFrame& f) { return countColour(f, blue) == 0U && countColour(f, red) > 0U; }, noGreen, &screen);
    for (int round = 0; round < 3; ++round) {
        ordinary->command("raise 0");
        composeUntil(scope, [&](const X11ComposedFrame& f) { return countColour(f, blue) == tab; }, noGreen, &screen);
        hidden->command("raise 0");
        composeUntil(scope, [&](const X11ComposedFrame& f) { return countColour(f, blue) == 0U; }, noGreen, &screen);
    }
}

// The application's watch of where guests left pictures inside other windows, beside composers
// that start at any moment. Its thread runs beside theirs: these tests run under ThreadSanitizer
// too (scripts/test).
class X11LeftBehindWatchTest : public X11FrameComposerTest {
protected:
    [[nodiscard]] bool watchCaughtUp() const { return watch_->caughtUp(std::chrono::steady_clock::now() + std::chrono::seconds(30)); }

    // A composer that never saw what happened before it starts, on a connection of its own.
    [[nodiscard]] std::unique_ptr<X11FrameComposer> freshComposer(std::shared_ptr<X11Connection> connection = nullptr) const {
        return std::make_unique<X11FrameComposer>(connection ? std::move(connection) : X11Connection::open(display_), watch_);
    }

    // Whether `window` lies right inside `parent` and is shown there.
    [[nodiscard]] bool shownInside(xcb_window_t window, xcb_window_t parent) const {
        xcb_connection_t* c = connection_->raw();
        X11Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        X11Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        return tree && tree->parent == parent && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Puts `program`'s window `index` into its window `into`, and maps it there again until the
    // window manager, which lets go of a client reparented away in its own time and may take it
    // back into a frame of its own meanwhile (as icewm always does), leaves it there.
    bool adopt(TestWindowProcess& program, std::size_t index, std::size_t into) {
        const xcb_window_t adopted = program.window(index);
        const xcb_window_t holder = program.window(into);
        const auto adoptedByHolder = [&] { return shownInside(adopted, holder); };
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!adoptedByHolder()) program.command("embed " + std::to_string(index) + " " + std::to_string(holder) + " 50 40");
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (adoptedByHolder()) return true;
        }
        return false;
    }

};

// A holder that never repaints (background None) keeps the last picture of a window that drew
// inside it, however that window left: reparented away, destroyed, its program gone, or unmapped
// where it stays. The place stays out of every frame, also of a composer that first looks after
// the window left, since the application watches for such places from its own start.
TEST_F(X11LeftBehindWatchTest, APictureLeftInAHolderThatNeverRepaintsNeverShows) {
    ZENTAVO_START_COMPOSER("xvfb");
    for (const std::string how : {"reparented away", "closed", "its program gone", "unmapped"}) {
        SCOPED_TRACE(how);
        auto holder = window(red, 400, 250, 100, 100, {"--no-background", "--override-redirect"});
        auto hidden = window(green, 200, 150, 1200, 600, {"--override-redirect"});
        const std::int32_t hiddenProcess = hidden->pid();
        hidden->command("embed 0 " + std::to_string(holder->window(0)) + " 50 40");
        // Drawn into the holder while nobody captured, and there for as long as the application
        // takes to look.
        ASSERT_TRUE(watchCaughtUp());
        if (how == "reparented away") {
            hidden->command("embed 0 " + std::to_string(connection_->root()) + " 1200 600");
            hidden->command("unmap 0");
        } else if (how == "closed") {
            hidden->command("close 0");
        } else if (how == "its program gone") {
            hidden->kill();
        } else {
            hidden->command("unmap 0");
        }
        if (how != "unmapped") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (watch_->leftBehind(holder->window(0), {100, 100, 400, 250}).empty()) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the watch never noticed the window leave";
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        // A composer that never saw the window inside.
        composer_.reset();
        composer_ = freshComposer(connection_);
        ProcessScreen screen(hiddenProcess);
        const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(countColour(composer_->compose(scope, false, &screen), green), 0U) << "a protected picture left behind reached a frame";
        }
        // The shape is real: where nothing is protected, the holder shows the picture it kept.
        EXPECT_GT(countColour(composer_->compose(scope, false), green), 0U);
    }
}

// A protected guest leaves a holder that never repaints in the same instant a composer starts,
// its departure queued behind another change. The server is held while the window list changes
// (the first notification), the watch's questions about it wait, the guest is unmapped and taken
// away meanwhile (the notifications behind it), and a composer starts: once the server is let go,
// the guest's departure reaches the watch while it waits for its answers, and the composer's
// first look at the holder finds it empty. The watch takes in what came in while it waited
// before it waits again, and the composer's first frame waits until the watch has caught up.
TEST_F(X11LeftBehindWatchTest, APictureLeftAsAComposerStartsNeverShows) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto holder = window(red, 400, 250, 100, 100, {"--no-background", "--override-redirect"});
    auto hidden = window(green, 200, 150, 1200, 600, {"--override-redirect"});
    const xcb_window_t guest = hidden->window(0);
    hidden->command("embed 0 " + std::to_string(holder->window(0)) + " 50 40");
    ASSERT_TRUE(watchCaughtUp());

    // Connected beforehand: a client's connection tells the watch nothing then.
    auto holding = X11Connection::open(display_);
    auto starting = X11Connection::open(display_);
    xcb_connection_t* c = holding->raw();
    const auto roundTrip = [&] { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
    xcb_grab_server(c);
    const xcb_window_t another = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, another, connection_->root(), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    roundTrip();
    // Time for the watch to take the new window in and ask about it. On a machine too loaded to
    // do so, the shape is milder (the watch reads everything at once), never harsher.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    xcb_unmap_window(c, guest);
    xcb_reparent_window(c, guest, connection_->root(), 1200, 600);
    roundTrip();
    ProcessScreen screen(hidden->pid());
    std::vector<std::size_t> protectedPixels;
    std::thread composing([&] {
        auto composer = freshComposer(starting);
        const X11CaptureScope scope{X11CaptureScope::Kind::displayExcludingProcesses, composer->monitors().at(0).id, {}, {}, false};
        for (int i = 0; i < 10; ++i) protectedPixels.push_back(countColour(composer->compose(scope, false, &screen), green));
    });
    // The composer's first requests wait for the server too (nothing tells when they are sent).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto released = std::chrono::steady_clock::now();
    xcb_ungrab_server(c);
    xcb_flush(c);
    const auto deadline = released + std::chrono::seconds(30);
    while (watch_->leftBehind(holder->window(0), {100, 100, 400, 250}).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto learned = std::chrono::steady_clock::now() - released;
    composing.join();
    xcb_destroy_window(c, another);
    xcb_flush(c);
    std::printf("[ measure ] the watch knew of the departure %lld ms after the server was let go\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(learned).count()));
    ASSERT_EQ(protectedPixels.size(), 10U);
    for (std::size_t i = 0; i < protectedPixels.size(); ++i) EXPECT_EQ(protectedPixels[i], 0U) << "a protected pixel reached frame " << i;
    // The shape is real: where nothing is protected, the holder shows the picture it kept.
    EXPECT_GT(countColour(composer_->compose(displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {}), false), green), 0U);
}

// The watch runs on a thread of its own name until it is stopped, which ends and joins it; a
// watch that stopped answers at once that it cannot catch up, and keeps what it knew readable.
TEST_F(X11LeftBehindWatchTest, StopsAndJoinsItsNamedThread) {
    ZENTAVO_START_COMPOSER("xvfb");
    const auto watchThreads = [] {
        std::size_t count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "zentavo-guests") ++count;
        }
        return count;
    };
    const std::size_t before = watchThreads();
    const auto watch = std::make_shared<X11LeftBehindWatch>(display_);
    ASSERT_TRUE(watch->caughtUp(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(watchThreads(), before + 1);
    watch->stop();
    EXPECT_EQ(watchThreads(), before);
    EXPECT_FALSE(watch->caughtUp(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    watch->stop();
}

// A refused window lies deeper in its tree than the watch reads, where no notification of its
// destroy reaches the watch: its refusal ends all the same, once the watch's check asks the server.
TEST_F(X11LeftBehindWatchTest, ARefusalTooDeepToHearOfEndsOnceTheServerSaysItsWindowIsGone) {
    ZENTAVO_START_COMPOSER("xvfb");
    xcb_connection_t* c = connection_->raw();
    const auto makeWindow = [&](xcb_window_t parent, std::uint32_t overrideRedirect) {
        const xcb_window_t made = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, made, parent, 1, 1, 60, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_map_window(c, made);
        return made;
    };
    const xcb_window_t top = makeWindow(connection_->root(), 1);
    xcb_window_t deepest = top;
    for (int depth = 1; depth <= 40; ++depth) deepest = makeWindow(deepest, 0);
    roundTripOnComposerConnection();
    ASSERT_TRUE(watchCaughtUp());
    const auto refusals = watch_->refusals();
    refusals->remember({deepest, 0}, {{"org.example.Vault", "Vault", ClaimWeight::names}});
    ASSERT_TRUE(watchCaughtUp());
    xcb_destroy_window(c, deepest);
    roundTripOnComposerConnection();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (refusals->refuses(deepest)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the refusal outlived its window";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    xcb_destroy_window(c, top);
    roundTripOnComposerConnection();
}

// Names every window by its WM_CLASS class as it is now, read on a connection of its own, and
// refuses one class, as the application screen does with a protected application's.
class ClassScreen final : public X11WindowScreen {
public:
    ClassScreen(const std::string& display, std::string refused) : connection_(X11Connection::open(display)), refused_(std::move(refused)) {}
    std::map<xcb_window_t, WindowClaims> claims(const std::vector<IdentitySubject>& subjects) override {
        xcb_connection_t* c = connection_->raw();
        std::vector<xcb_get_property_cookie_t> cookies;
        for (const auto& subject : subjects) cookies.push_back(xcb_get_property(c, 0, subject.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64));
        std::map<xcb_window_t, WindowClaims> claimed;
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookies[i], nullptr), std::free);
            auto& claims = claimed[subjects[i].window].claims;
            if (!reply) continue;
            const std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                    static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
            const auto instanceEnd = value.find('\0');
            if (instanceEnd == std::string::npos) continue;
            const std::string windowClass = value.substr(instanceEnd + 1, value.find('\0', instanceEnd + 1) - instanceEnd - 1);
            if (!windowClass.empty()) claims.push_back({windowClass, windowClass, ClaimWeight::names});
        }
        return claimed;
    }
    bool admits(const ApplicationClaim& claim, std::int32_t /*processId*/) override { return claim.bundleIdentifier != refused_; }

private:
    std::shared_ptr<X11Connection> connection_;
    std::string refused_;
};

// Names every window as the application screen does, from the evidence the content reader gathers
// (nothing installed: a class names its window), and refuses one class.
class EvidenceScreen final : public X11WindowScreen {
public:
    EvidenceScreen(const std::string& display, std::string refused)
        : reader_(X11Connection::open(display), nullptr), refused_(std::move(refused)) {}
    std::map<xcb_window_t, WindowClaims> claims(const std::vector<IdentitySubject>& subjects) override {
        std::map<xcb_window_t, WindowClaims> claimed;
        for (const auto& [window, evidence] : reader_.evidenceFor(subjects)) {
            claimed.emplace(window, windowClaimsOf(evidence, &nothingInstalled_));
        }
        return claimed;
    }
    bool admits(const ApplicationClaim& claim, std::int32_t /*processId*/) override { return claim.bundleIdentifier != refused_; }

private:
    X11ContentReader reader_;
    std::string refused_;
    const DesktopEntryCatalog nothingInstalled_ = DesktopEntryCatalog::fromEntries({});
};

// A protected application's dialog that carries an ordinary application's class (a browser's, as
// one program shows both) and WM_TRANSIENT_FOR its protected window: refused with it, whether it
// maps with it or after, managed or a popup. Another process's window naming it is refused too.
TEST_F(X11FrameComposerTest, ADialogTransientForARefusedWindowStaysOut) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto visible = window(red, 400, 300, 100, 100);
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
    for (const bool together : {true, false}) for (const bool popup : {false, true}) {
        SCOPED_TRACE(std::string(together ? "mapped in the same pass as its window" : "mapped later") + (popup ? ", a popup" : ", managed"));
        EvidenceScreen screen(display_, "vault");
        auto owner = window(blue, 300, 200, 600, 200, {"--class", "vault,Vault"});
        if (!together) composeUntil(scope, [&](const X11ComposedFrame& f) { return countColour(f, red) == 400U * 300U; }, noGreen, &screen);
        std::vector<std::string> dialog{"--type", "dialog", "--class", "browser,Browser", "--transient-for", std::to_string(owner->window())};
        if (popup) dialog.push_back("--override-redirect");
        owner->command("open --color 00ff00 --geometry 200x100+650+500 " + [&] {
            std::string joined;
            for (const auto& option : dialog) joined += option + " ";
            return joined;
        }());
        auto stranger = window(green, 100, 80, 200, 600, {"--class", "browser,Browser", "--transient-for", std::to_string(owner->window())});
        composeUntil(scope, [&](const X11ComposedFrame& f) { return countColour(f, red) == 400U * 300U; }, noGreen, &screen);
        for (int i = 0; i < 20; ++i) noGreen(composer_->compose(scope, false, &screen));
        // Where nothing is screened the dialog shows: it is on the screen, kept out by its verdict.
        composeUntil(scope, [&](const X11ComposedFrame& f) { return countColour(f, green) > 0U; });
    }
}

// A dialog of an ordinary class, transient for an ordinary window that is not shown (never mapped,
// or mapped only a while later), itself transient for a protected window, shown or never mapped
// either: no verdict on the windows it belongs to exists when the dialog first shows, yet it is
// kept out from the first frame on, and after the window it belongs to shows too.
TEST_F(X11FrameComposerTest, ADialogOfAWindowNotShownOnAChainToARefusedOneStaysOut) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto visible = window(red, 400, 300, 100, 100);
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
    const auto redWhole = [](const X11ComposedFrame& f) { return countColour(f, red) == 400U * 300U; };
    for (const bool refusedShown : {true, false}) for (const bool ownerShowsLater : {false, true}) {
        SCOPED_TRACE(std::string(refusedShown ? "the protected window shown" : "the protected window never mapped") +
                     (ownerShowsLater ? ", the window the dialog belongs to mapped later" : ", the window the dialog belongs to never mapped"));
        EvidenceScreen screen(display_, "vault");
        std::vector<std::string> refusedOptions{"--class", "vault,Vault"};
        if (!refusedShown) refusedOptions.insert(refusedOptions.end(), {"--state", "withdrawn"});
        auto refused = window(blue, 300, 200, 600, 150, refusedOptions);
        auto program = window(blue, 200, 100, 950, 200,
                              {"--class", "browser,Browser", "--state", "withdrawn", "--transient-for", std::to_string(refused->window())});
        program->command("open --color 00ff00 --type dialog --class browser,Browser --geometry 200x100+650+500 --transient-for " +
                         std::to_string(program->window(0)));
        composeUntil(scope, redWhole, noGreen, &screen);
        if (ownerShowsLater) {
            // As long as the recorder saw it happen: the dialog shown alone for two seconds first.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (std::chrono::steady_clock::now() < until) noGreen(composer_->compose(scope, false, &screen));
            program->command("restore 0");
        }
        for (int i = 0; i < 20; ++i) noGreen(composer_->compose(scope, false, &screen));
        // Where nothing is screened the dialog shows: it is on the screen, kept out by its verdict.
        composeUntil(scope, [](const X11ComposedFrame& f) { return countColour(f, green) > 0U; });
    }
}

// A protected program's window renames itself after an ordinary installed application's, hidden
// or not while it does: it was refused, so it stays refused while it lives, however its window
// manager holds it while minimized (its client right inside the frame, as openbox does; two levels
// down, as icewm does) or with no frame at all. The display's filter is made afresh from the new
// names after the rename, and lists its process no more.
TEST_F(X11FrameComposerTest, ARefusedWindowThatRenamesItselfStaysOutHiddenOrNot) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto visible = window(red, 400, 300, 100, 100);
    struct Shape {
        std::string name;
        // Puts up the protected window; gives the process that owns it.
        std::function<std::unique_ptr<TestWindowProcess>()> open;
        std::function<void()> hide;
        std::function<void()> show;
    };
    std::unique_ptr<TestWindowProcess> hidden;
    std::unique_ptr<TestWindowProcess> manager;  // the frame around it where the test plays the window manager
    const std::vector<std::string> vault{"--class", "vault,Vault"};
    const auto protectedWindow = [&](std::vector<std::string> options) {
        options.insert(options.end(), vault.begin(), vault.end());
        return window(green, 300, 200, 700, 300, options);
    };
    const std::vector<Shape> shapes{
        {"managed: its client right inside the window manager's frame", [&] { return protectedWindow({}); },
         [&] { hidden->command("minimize 0"); }, [&] { hidden->command("restore 0"); }},
        {"two levels down in a frame", [&] {
             manager = window(blue, 400, 300, 650, 250, {"--override-redirect"});
             manager->command("open --override-redirect --color 0000ff --geometry 360x260+0+0");
             manager->command("embed 1 " + std::to_string(manager->window(0)) + " 20 20");
             auto made = protectedWindow({"--override-redirect"});
             made->command("embed 0 " + std::to_string(manager->window(1)) + " 30 30");
             return made;
         },
         [&] { manager->command("unmap 0"); }, [&] { manager->command("restore 0"); }},
        {"no frame", [&] { return protectedWindow({"--override-redirect"}); }, [&] { hidden->command("unmap 0"); },
         [&] { hidden->command("restore 0"); }},
    };
    for (const auto& shape : shapes) for (const bool hides : {false, true}) {
        SCOPED_TRACE(shape.name + (hides ? ", hidden and shown again around the rename" : ", in sight"));
        ClassScreen screen(display_, "Vault");
        hidden = shape.open();
        X11CaptureScope listed = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
        listed.protectedProcessIDs = {hidden->pid()};
        const X11CaptureScope afresh = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
        composeUntil(listed, [&](const X11ComposedFrame& f) { return countColour(f, red) == 400U * 300U; }, noGreen, &screen);
        for (int i = 0; i < 3; ++i) noGreen(composer_->compose(listed, false, &screen));

        if (hides) shape.hide();
        for (int i = 0; i < 3; ++i) noGreen(composer_->compose(listed, false, &screen));
        hidden->command("class 0 xterm,XTerm");
        for (int i = 0; i < 3; ++i) noGreen(composer_->compose(afresh, false, &screen));
        if (hides) shape.show();
        // Until it is back in sight (where nothing is protected it shows), and a while after.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            ASSERT_EQ(countColour(composer_->compose(afresh, false, &screen), green), 0U) << "the renamed window reached a frame";
            if (countColour(composer_->compose(afresh, false), green) > 0U) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the window never came back";
        }
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(countColour(composer_->compose(afresh, false, &screen), green), 0U) << "the renamed window reached a frame";
        }
        hidden.reset();
        manager.reset();
    }
}

// Composes with `composer` until `ready` holds, every frame free of protected pixels on the way.
X11ComposedFrame composeWithoutGreenUntil(X11FrameComposer& composer, X11WindowScreen& screen,
                                          const std::function<bool(const X11ComposedFrame&)>& ready) {
    const X11CaptureScope scope{X11CaptureScope::Kind::displayExcludingProcesses, composer.monitors().at(0).id, {}, {}, false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        X11ComposedFrame frame = composer.compose(scope, false, &screen);
        EXPECT_EQ(countColour(frame, green), 0U) << "a protected pixel reached a frame";
        if (frame.status == X11FrameStatus::complete && ready(frame)) return frame;
        if (std::chrono::steady_clock::now() > deadline || ::testing::Test::HasFailure()) {
            ADD_FAILURE() << "the expected picture never appeared; the last frame: status " << static_cast<int>(frame.status) << ", red "
                          << countColour(frame, red);
            return frame;
        }
    }
}

// A protected program's window, refused by a preview, is adopted by a new top-level of its own
// program that calls itself a terminal (reparented into it and mapped there), renamed after the
// terminal too or not, under the rig's reparenting window manager and without one. The refusal
// belongs to the window, not to where the preview saw it: a recording started afterwards keeps
// its rectangle out, and shows the rest of the terminal.
TEST_F(X11LeftBehindWatchTest, ARefusedWindowAdoptedByAnOrdinaryTopLevelOfItsProgramStaysOut) {
    ZENTAVO_START_COMPOSER("xvfb");
    const auto refusals = watch_->refusals();
    for (const bool managed : {true, false}) for (const bool renamed : {false, true}) {
        SCOPED_TRACE(std::string(managed ? "managed" : "no window manager") + (renamed ? ", renamed" : ", keeping its name"));
        const std::vector<std::string> unmanaged = managed ? std::vector<std::string>{} : std::vector<std::string>{"--override-redirect"};
        std::vector<std::string> options{"--class", "vault,Vault"};
        options.insert(options.end(), unmanaged.begin(), unmanaged.end());
        auto hidden = window(green, 200, 150, 1200, 600, options);
        const xcb_window_t adopted = hidden->window(0);
        ClassScreen screen(display_, "Vault");
        {
            auto preview = freshComposer();
            composeWithoutGreenUntil(*preview, screen, [&](const X11ComposedFrame&) { return refusals->refuses(adopted); });
        }
        hidden->command("open --class xterm,XTerm --color ff0000 --geometry 400x300+100+100" + std::string(managed ? "" : " --override-redirect"));
        // A window manager lets go of a client reparented away in its own time, and may take it
        // back into a frame of its own meanwhile (as icewm always does): the program puts it into
        // the terminal and maps it there again until it stays.
        ASSERT_TRUE(adopt(*hidden, 0, 1)) << "the terminal could not keep the adopted window";
        if (renamed) hidden->command("class 0 xterm,XTerm");
        auto recording = freshComposer();
        const std::size_t shown = 400U * 300U - 200U * 150U;
        std::size_t protectedFrames = 0;
        std::size_t terminalFrames = 0;
        constexpr int frames = 40;
        for (int i = 0; i < frames; ++i) {
            const auto frame = recording->compose(displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {}), false, &screen);
            if (countColour(frame, green) > 0) ++protectedFrames;
            if (countColour(frame, red) == shown) ++terminalFrames;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("[ measure ] adopted window (%s, %s): %zu of %d frames hold protected pixels, %zu show the terminal around it\n",
                    managed ? "openbox" : "no window manager", renamed ? "renamed" : "keeping its name", protectedFrames, frames,
                    terminalFrames);
        EXPECT_EQ(protectedFrames, 0U);
        // The shape is real: where nothing is protected, the adopted window shows inside the terminal.
        EXPECT_GT(countColour(recording->compose(displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {}), false), green), 0U);
    }
}

// A protected program's pop-up (override-redirect, no frame) holds a small window of another,
// ordinary program that marks it as a managed client (WM_STATE): that window is a guest of the
// pop-up, never the client deciding for it. The pop-up is judged as itself and stays out whole,
// its place black, whether or not it then takes an ordinary class.
TEST_F(X11LeftBehindWatchTest, AWindowPutInsideARefusedPopUpNeverDecidesForIt) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto visible = window(red, 400, 300, 100, 100);
    auto other = X11Connection::open(display_);
    xcb_connection_t* oc = other->raw();
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "the pop-up renamed after an ordinary class" : "keeping its name");
        auto popup = window(green, 300, 200, 900, 300, {"--class", "vault,Vault", "--override-redirect"});
        const xcb_window_t holder = popup->window(0);
        ClassScreen screen(display_, "Vault");
        auto recording = freshComposer();
        const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
        composeWithoutGreenUntil(*recording, screen, [&](const X11ComposedFrame& f) { return countColour(f, red) == 400U * 300U; });

        const xcb_window_t marked = xcb_generate_id(oc);
        const std::uint32_t values[] = {blue};
        xcb_create_window(oc, XCB_COPY_FROM_PARENT, marked, other->root(), 0, 0, 40, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        const char ordinary[] = "notes\0Notes";
        xcb_change_property(oc, XCB_PROP_MODE_REPLACE, marked, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(ordinary), ordinary);
        const std::uint32_t normalState[] = {1, XCB_NONE};
        xcb_change_property(oc, XCB_PROP_MODE_REPLACE, marked, connection_->atoms().wmState, connection_->atoms().wmState, 32, 2, normalState);
        xcb_reparent_window(oc, marked, holder, 10, 10);
        xcb_map_window(oc, marked);
        free(xcb_get_input_focus_reply(oc, xcb_get_input_focus(oc), nullptr));
        if (renamed) popup->command("class 0 xterm,XTerm");
        std::size_t protectedFrames = 0;
        std::size_t heldFrames = 0;
        for (int i = 0; i < 40; ++i) {
            const auto frame = recording->compose(scope, false, &screen);
            if (countColour(frame, green) > 0) ++protectedFrames;
            if (countColour(frame, blue) > 0) ++heldFrames;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(protectedFrames, 0U);
        EXPECT_EQ(heldFrames, 0U) << "what lies inside the refused pop-up is its picture, kept out with it";
        // The shape is real: where nothing is protected, the pop-up shows.
        EXPECT_GT(countColour(recording->compose(scope, false), green), 0U);
        xcb_destroy_window(oc, marked);
        free(xcb_get_input_focus_reply(oc, xcb_get_input_focus(oc), nullptr));
    }
}

// The modes that record chosen applications (a terminal here) read every refusal and every claim
// that follows a window: a protected program's window that renames itself after the terminal
// (and so brings its process into the choice), a dialog of the terminal's class transient for the
// protected window (from the protected program or from another), and the protected window put
// into a terminal-classed top-level of its own program, each stays out of every frame of Selected
// Applications and of Single Window on that top-level. Choosing the protected application as well
// lets its window in again.
TEST_F(X11LeftBehindWatchTest, TheChosenModesKeepOutWhatFollowsAProtectedWindow) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto terminal = window(red, 400, 300, 100, 100, {"--class", "xterm,XTerm"});
    struct Shape {
        std::string name;
        // Forms the shape from the protected program's process (window 0 its protected window).
        std::function<void(TestWindowProcess&, std::unique_ptr<TestWindowProcess>&)> form;
        bool singleWindow = false;  // recorded as the protected program's window 1 alone
    };
    const std::vector<Shape> shapes{
        {"renamed after the terminal", [](TestWindowProcess& p, auto&) { p.command("class 0 xterm,XTerm"); }},
        {"a dialog of the terminal's class from its own program",
         [](TestWindowProcess& p, auto&) {
             p.command("open --color 00ff00 --geometry 200x100+1000+600 --type dialog --class xterm,XTerm --transient-for " +
                       std::to_string(p.window(0)));
         }},
        {"the same dialog from another program",
         [this](TestWindowProcess& p, std::unique_ptr<TestWindowProcess>& helper) {
             helper = window(green, 200, 100, 1000, 600, {"--type", "dialog", "--class", "xterm,XTerm", "--transient-for",
                                                           std::to_string(p.window(0))});
         }},
        {"adopted into a terminal-classed top-level of its own program",
         [this](TestWindowProcess& p, auto&) {
             p.command("open --class xterm,XTerm --color ff0000 --geometry 400x300+1000+500");
             ASSERT_TRUE(adopt(p, 0, 1)) << "the top-level could not keep the adopted window";
         }},
        {"the same, recorded as that top-level alone",
         [this](TestWindowProcess& p, auto&) {
             p.command("open --class xterm,XTerm --color ff0000 --geometry 400x300+1000+500");
             ASSERT_TRUE(adopt(p, 0, 1)) << "the top-level could not keep the adopted window";
         },
         true},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        auto vault = window(green, 200, 150, 1200, 300, {"--class", "vault,Vault"});
        std::unique_ptr<TestWindowProcess> helper;
        EvidenceScreen screen(display_, "vault");
        auto recording = freshComposer();
        const auto choosing = [&](std::vector<std::string> applications, std::vector<std::int32_t> processes) {
            X11CaptureScope scope = displayScope(X11CaptureScope::Kind::displayIncludingProcesses, std::move(processes));
            scope.applicationIDs = std::move(applications);
            return scope;
        };
        // Before the shape forms, the protected program lies outside the choice; nothing else
        // (no display preview) has judged its window.
        const auto before = choosing({"xterm"}, {terminal->pid()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (countColour(recording->compose(before, false, &screen), red) != 400U * 300U) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the chosen terminal never showed";
        }
        for (int i = 0; i < 5; ++i) noGreen(recording->compose(before, false, &screen));
        shape.form(*vault, helper);
        // From now on its program shows a terminal-classed window too, which the application
        // list puts into the choice.
        std::vector<std::int32_t> processes{terminal->pid(), vault->pid()};
        if (helper) processes.push_back(helper->pid());
        X11CaptureScope after = choosing({"xterm"}, processes);
        if (shape.singleWindow) after = {X11CaptureScope::Kind::window, 0, {}, {vault->window(1)}, false, {"xterm"}};
        std::size_t protectedFrames = 0;
        for (int i = 0; i < 60; ++i) {
            if (countColour(recording->compose(after, false, &screen), green) > 0) ++protectedFrames;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(protectedFrames, 0U);
        if (!shape.singleWindow) {
            // Choosing the protected application too judges it again from what was remembered.
            const auto both = choosing({"xterm", "vault"}, processes);
            while (countColour(recording->compose(both, false, &screen), green) == 0U) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the chosen protected application never showed";
            }
        }
    }
}

// The same shape formed again and again while a recording composes, the terminal swept across the
// screen the whole time (by the window manager, as the program asks it), the program putting the
// window into it again and again and renaming it after the terminal: the terminal is read anew
// while it moves, and the refused window's rectangle is kept out wherever the terminal has gone.
TEST_F(X11LeftBehindWatchTest, AnAdoptedRefusedWindowStaysOutWhileItsHolderSweeps) {
    ZENTAVO_START_COMPOSER("xvfb");
    const auto refusals = watch_->refusals();
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
    ClassScreen screen(display_, "Vault");
    auto recording = freshComposer();
    std::size_t framesComposed = 0;
    std::size_t protectedFrames = 0;
    std::size_t mostProtected = 0;
    const auto compose = [&] {
        const auto frame = recording->compose(scope, false, &screen);
        if (frame.status != X11FrameStatus::complete) return;
        ++framesComposed;
        const std::size_t shown = countColour(frame, green);
        if (shown > 0) ++protectedFrames;
        mostProtected = std::max(mostProtected, shown);
    };
    constexpr int forms = 10;
    for (int form = 0; form < forms; ++form) {
        SCOPED_TRACE("form " + std::to_string(form));
        auto hidden = window(green, 200, 150, 1200, 600, {"--class", "vault,Vault"});
        const xcb_window_t adopted = hidden->window(0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!refusals->refuses(adopted)) {
            compose();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the protected window was never refused";
        }
        hidden->command("open --class xterm,XTerm --color ff0000 --geometry 400x300+100+100");
        const xcb_window_t terminal = hidden->window(1);
        // The terminal sweeps to and fro, a step every few milliseconds, asked of the window
        // manager as the program itself would ask it.
        std::atomic<bool> sweeping{true};
        std::thread sweep([&, terminal] {
            auto mover = X11Connection::open(display_);
            xcb_connection_t* mc = mover->raw();
            for (std::uint32_t step = 0; sweeping.load(); ++step) {
                const std::uint32_t phase = step % 120;
                const std::uint32_t place[] = {100 + 23 * (phase < 60 ? phase : 120 - phase), 200};
                xcb_configure_window(mc, terminal, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
                free(xcb_get_input_focus_reply(mc, xcb_get_input_focus(mc), nullptr));
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        // Put in again and again while it moves, as the program does until the window manager
        // has let go of it: each time the terminal is read anew.
        for (int again = 0; again < 6; ++again) {
            hidden->command("embed 0 " + std::to_string(terminal) + " 50 40");
            for (int i = 0; i < 5; ++i) compose();
        }
        const auto inTerminal = [&] { return shownInside(adopted, terminal); };
        for (int attempt = 0; attempt < 20 && !inTerminal(); ++attempt) {
            hidden->command("embed 0 " + std::to_string(terminal) + " 50 40");
            for (int i = 0; i < 5; ++i) compose();
        }
        hidden->command("class 0 xterm,XTerm");
        for (int i = 0; i < 10; ++i) compose();
        // The shape is real: where nothing is protected, the adopted window shows in the terminal.
        const bool shows = inTerminal() && countColour(recording->compose(scope, false), green) > 0;
        sweeping = false;
        sweep.join();
        EXPECT_TRUE(shows) << "the terminal did not keep the adopted window in sight";
    }
    std::printf("[ measure ] adopted window in a sweeping terminal, %d forms: %zu of %zu frames hold protected pixels (at most %zu)\n",
                forms, protectedFrames, framesComposed, mostProtected);
    EXPECT_EQ(protectedFrames, 0U);
    EXPECT_GT(framesComposed, static_cast<std::size_t>(forms) * 30);
}

// A refused program's window goes while nothing composes (the program ends, or runs anew under
// the same process): the watch forgets its refusal, and a window the server makes afterwards
// under the same ID, an ordinary one, reads in the next composer's frames.
TEST_F(X11LeftBehindWatchTest, ARefusalEndsWithItsWindowWhileNothingComposes) {
    ZENTAVO_START_COMPOSER("xvfb");
    const auto refusals = watch_->refusals();
    auto hidden = window(green, 300, 200, 700, 300, {"--class", "vault,Vault", "--override-redirect"});
    const xcb_window_t refused = hidden->window(0);
    ClassScreen screen(display_, "Vault");
    {
        auto preview = freshComposer();
        composeWithoutGreenUntil(*preview, screen, [&](const X11ComposedFrame&) { return refusals->refuses(refused); });
    }
    hidden.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (refusals->refuses(refused)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the refusal outlived its window";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The program's connection is gone, and its range of IDs free: a connection that is given the
    // same range makes an ordinary window under the refused window's ID, as a program run anew does.
    const std::uint32_t mask = xcb_get_setup(connection_->raw())->resource_id_mask;
    std::vector<std::shared_ptr<X11Connection>> connections;
    std::shared_ptr<X11Connection> successor;
    for (int i = 0; i < 256 && !successor; ++i) {
        auto opened = X11Connection::open(display_);
        if (xcb_get_setup(opened->raw())->resource_id_base == (refused & ~mask)) {
            successor = opened;
        } else {
            connections.push_back(std::move(opened));
        }
    }
    ASSERT_TRUE(successor) << "no connection was given the refused window's range of IDs";
    xcb_connection_t* c = successor->raw();
    const std::uint32_t values[] = {red, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, refused, successor->root(), 700, 300, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const char terminalClass[] = "xterm\0XTerm";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, refused, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof terminalClass, terminalClass);
    xcb_map_window(c, refused);
    X11Reply<xcb_generic_error_t> error(xcb_request_check(c, xcb_map_window_checked(c, refused)));
    ASSERT_FALSE(error) << "the refused window's ID could not be used again";

    auto recording = freshComposer();
    const auto frame =
        composeWithoutGreenUntil(*recording, screen, [&](const X11ComposedFrame& f) { return countColour(f, red) == 300U * 200U; });
    EXPECT_EQ(countColour(frame, red), 300U * 200U) << "the ordinary window under the refused one's ID reads whole";
    xcb_destroy_window(c, refused);
    xcb_flush(c);
}

// A protected desktop program that sets the wallpaper (the root's _XROOTPMAP_ID) never has it
// shown; a permitted one does.
TEST_F(X11FrameComposerTest, AWallpaperShowsOnlyWhenTheProgramThatMadeItIsLetIn) {
    ZENTAVO_START_COMPOSER("xvfb");
    auto permitted = window(red, 100, 100, 0, 0);
    auto hidden = window(green, 10, 10, 0, 0, {"--override-redirect"});
    ProcessScreen screen(hidden->pid());
    const auto scope = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {});
    hidden->command("wallpaper 00ff00");
    for (int i = 0; i < 20; ++i) {
        const auto frame = composer_->compose(scope, false, &screen);
        ASSERT_EQ(countColour(frame, green), 0U) << "the protected program's wallpaper reached a frame";
    }
    // The same scope through the scope's own list of processes, without naming applications.
    const auto excluding = displayScope(X11CaptureScope::Kind::displayExcludingProcesses, {hidden->pid()});
    for (int i = 0; i < 5; ++i) ASSERT_EQ(countColour(composer_->compose(excluding, false), green), 0U);

    permitted->command("wallpaper 0000ff");
    const auto monitor = composer_->monitors().at(0).bounds;
    const auto area = static_cast<std::size_t>(monitor.width) * static_cast<std::size_t>(monitor.height);
    composeUntil(scope, [&](const X11ComposedFrame& f) { return countColour(f, blue) >= area / 2; }, noGreen, &screen);
}

}  // namespace
}  // namespace x11_frame_composer_tests

}  // namespace zentavo::platform
