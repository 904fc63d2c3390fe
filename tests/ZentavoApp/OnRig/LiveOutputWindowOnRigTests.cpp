#include "ZentavoApp/LiveOutput/LiveOutputWindowController.h"
#include "ZentavoApp/Support/LiveWindowPixels.h"
#include "ZentavoApp/Support/QtTestApplication.h"
#include "rigs/X11Rig.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace zentavo::app {

namespace live_output_window_on_rig_tests {
namespace {

using core::LiveCompositedFrame;
using core::LiveOutputEvent;
using test::processEventsUntil;
using test::runNow;

// A window property as another client of the X server reads it.
std::string windowProperty(xcb_window_t window, xcb_atom_t property) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    auto* connection = x11->connection();
    const auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_STRING, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// What the X server shows at a point of the window, read back from the screen.
QColor screenPixel(QWidget& window, QPoint point) {
    const QPoint global = window.mapToGlobal(point);
    const QImage image = window.screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    return image.pixelColor(0, 0);
}

TEST(LiveOutputWindowOnRigTest, MeetingApplicationsSeeTheNamedWindowAndItsFrames) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    LiveOutputWindowController controller;
    runNow(controller.beginSession(1));
    auto& window = controller.window();
    ASSERT_TRUE(processEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const auto id = static_cast<xcb_window_t>(window.winId());
    EXPECT_EQ(windowProperty(id, XCB_ATOM_WM_NAME), "Zentavo Live");
    EXPECT_EQ(windowProperty(id, XCB_ATOM_WM_CLASS), std::string("zentavo-live-output-window\0Zentavo\0", 35));

    test::processPendingEvents();
    EXPECT_TRUE(window.grab().save(test::screenshotPath("live-window-ready-to-share")));
    EXPECT_TRUE(processEventsUntil([&] { return screenPixel(window, QPoint(20, 20)) == QColor(Qt::black); }))
        << "the ready slate is black";

    // A composed frame through the pipeline's sink reaches the screen.
    auto pixels = platform::PixelBuffer::allocate(1920, 1080);
    pixels.fill(0xff20c040u);  // BGRA bytes 40 c0 20 ff
    controller.sink()->receive(LiveOutputEvent::frame(LiveCompositedFrame{pixels, RationalTime::make(1, 600), 0, 1}));
    ASSERT_TRUE(processEventsUntil([&] { return controller.renderedFrameCount() == 1; }));
    QColor shown;
    const bool arrived = processEventsUntil([&] {
        shown = screenPixel(window, QPoint(window.width() / 2, window.height() / 2));
        return std::abs(shown.red() - 0x20) <= 3 && std::abs(shown.green() - 0xc0) <= 3 && std::abs(shown.blue() - 0x40) <= 3;
    });
    EXPECT_TRUE(arrived) << "the screen shows " << shown.name().toStdString();
    EXPECT_TRUE(window.grab().save(test::screenshotPath("live-window-live-frame")));
    // The whole screen as another client sees it, window manager and all.
    EXPECT_TRUE(window.screen()->grabWindow(0).save(test::screenshotPath("live-window-on-screen")));

    runNow(controller.presentEnded());
    test::processPendingEvents();
    EXPECT_TRUE(window.grab().save(test::screenshotPath("live-window-ended")));
    EXPECT_TRUE(processEventsUntil([&] { return screenPixel(window, QPoint(20, 20)) == QColor(Qt::black); }));
}

// What a meeting application captures of the live window: every pixel from the frame or the
// black fill, a kept-out rectangle included, and nothing of the window beneath it (red here, as
// a protected window would be) at any place the live window had not painted.
TEST(LiveOutputWindowOnRigTest, CapturedWindowShowsOnlyTheFrameAndTheFill) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    QWidget beneath(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QPalette red = beneath.palette();
    red.setColor(QPalette::Window, Qt::red);
    beneath.setPalette(red);
    beneath.setAutoFillBackground(true);
    beneath.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    beneath.show();
    ASSERT_TRUE(processEventsUntil([&] { return screenPixel(beneath, QPoint(300, 300)) == QColor(Qt::red); }));

    LiveOutputWindowController controller;
    runNow(controller.beginSession(1));
    auto& window = controller.window();
    ASSERT_TRUE(processEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const QColor colour(0x20, 0xc0, 0x40);
    const auto captured = [&window] { return window.screen()->grabWindow(window.winId()).toImage(); };
    const platform::PixelRect keptOut[] = {{600, 300, 400, 300}, {0, 0, 1920, 200}, {1500, 600, 420, 480}};
    long shown = 0;
    for (const auto& area : keptOut) {
        controller.sink()->receive(LiveOutputEvent::frame(test::keptOutFrame(1, ++shown, 1920, 1080, area, colour)));
        ASSERT_TRUE(processEventsUntil([&] { return controller.renderedFrameCount() == shown; }));
        long stray = -1;
        EXPECT_TRUE(processEventsUntil([&] { return (stray = test::strayPixels(captured(), colour)) == 0; }))
            << stray << " pixels of the captured window are neither the frame nor the fill";
    }
    EXPECT_TRUE(captured().save(test::screenshotPath("live-window-kept-out-captured")));
    EXPECT_TRUE(window.screen()->grabWindow(0).save(test::screenshotPath("live-window-kept-out-on-screen")));
}

}  // namespace
}  // namespace live_output_window_on_rig_tests

}  // namespace zentavo::app
