#include "Foundation/Concurrency/BlockingCall.h"
#include "ZentavoApp/LiveOutput/LiveOutputWindowController.h"
#include "ZentavoApp/Support/QtTestApplication.h"
#include "ZentavoCore/CoordinatorOnRig/RigSession.h"
#include "rigs/X11Rig.h"

#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace zentavo::app {

namespace live_session_on_rig_tests {
namespace {

using core::RecordingSessionMode;
using test::processEventsUntil;
using test::runNow;

// What the screen shows at a point of a window.
QColor screenPixel(QWidget& window, QPoint point) {
    const QPoint global = window.mapToGlobal(point);
    return window.screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A Live Share session of the real coordinator (X11 capture, pipeline, compositor) on the rig:
// the composed, privacy-filtered picture of the screen reaches the Zentavo Live window.
TEST(LiveSessionOnRigTest, ARealLiveShareSessionShowsTheCapturedScreen) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    test::TestWindowProcess painted(display, {"--title", "Painted", "--geometry", "1920x1080+0+0", "--color", "c03020"});
    {
        // The rig's session installs a main actor of its own and builds its coordinator here, as
        // a test harness does, not as the application's GUI thread would.
        const ScopedAllowBlocking rigHarness("a test harness builds its coordinator here, not the GUI thread of the application");
        core::testing::RigSession rig(display);
        LiveOutputWindowController controller;
        runNow(controller.beginSession(1));
        auto& window = controller.window();
        ASSERT_TRUE(processEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

        core::LiveOutputDestination destination;
        destination.sink = controller.sink();
        destination.epoch = 1;
        auto settings = rig.settings();
        settings.includeRecorderWindows = false;  // the live window never films itself
        core::testing::await(rig.coordinator->start(settings, RecordingSessionMode::liveShare, destination, std::nullopt));

        ASSERT_TRUE(processEventsUntil([&] { return controller.renderedFrameCount() >= 5; }, 60000))
            << "frames shown: " << controller.renderedFrameCount();
        EXPECT_EQ(controller.presentationState(), LiveOutputPresentationState::live());
        QColor shown;
        const bool painting = processEventsUntil(
            [&] {
                shown = screenPixel(window, QPoint(window.width() / 2, window.height() / 2));
                return near(shown, QColor(0xc0, 0x30, 0x20), 40);
            },
            30000);
        EXPECT_TRUE(painting) << "the live window shows " << shown.name().toStdString();
        EXPECT_TRUE(window.grab().save(test::screenshotPath("live-window-real-session")));

        core::testing::await(rig.coordinator->stop());
        EXPECT_TRUE(processEventsUntil([&] { return !controller.isLive(); }, 30000)) << "the session's end marker closes the epoch";
        EXPECT_EQ(controller.presentationState(), LiveOutputPresentationState::ended());
    }
    // The rig session ran its own main actor; the GUI thread's comes back for the other tests.
    test::QtTestApplication::installQtMainActor();
}

}  // namespace
}  // namespace live_session_on_rig_tests

}  // namespace zentavo::app
