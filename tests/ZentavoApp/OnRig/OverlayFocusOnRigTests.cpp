#include "ZentavoApp/Overlay/RecordingOverlayView.h"
#include "ZentavoApp/Shell/MainWindowPresenter.h"
#include "ZentavoApp/Support/ModelFixture.h"
#include "ZentavoApp/Surfaces/MainControlView.h"
#include "ZentavoApp/Surfaces/X11WindowHints.h"
#include "rigs/X11Rig.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace zentavo::app {

namespace overlay_focus_on_rig_tests {
namespace {

using core::RecordingPhase;
using core::RecordingSessionMode;

// The window the window manager calls active, read as any other client reads it.
std::uint32_t activeWindow() {
    auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const char name[] = "_NET_ACTIVE_WINDOW";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr), &std::free);
    if (!atom) return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr),
        &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

TEST(OverlayOnRigTest, ShowingAndClickingTheOverlayNeverTakesTheFocus) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    test::TestWindowProcess other(display, {"--title", "Editor", "--geometry", "400x300+700+500"});
    other.command("activate 0");
    ASSERT_TRUE(test::processEventsUntil([&] { return activeWindow() == other.window(); }));

    test::ModelFixture fixture;
    fixture.build();
    // The rig's only screen as the captured display.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto captured = test::display(1, "Rig Display", 0, screen.width());
    captured.topLeftOriginBounds = core::Rect(0, 0, screen.width(), screen.height());
    fixture.startSession(RecordingSessionMode::record, RecordingPhase::recording);
    fixture.send({core::RecordingCoordinatorEvent::ActiveDisplayChanged{captured}});

    auto overlay = makeOverlayPanelController(*fixture.model, fixture.defaults.get());
    overlay->show();
    auto* panel = overlay->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    test::processPendingEvents();
    EXPECT_EQ(panel->geometry().topLeft(),
              OverlayPanelController::origin(QGuiApplication::primaryScreen()->availableGeometry(), QSize(600, 78)));
    EXPECT_EQ(activeWindow(), other.window()) << "showing the overlay activated it";
    EXPECT_TRUE(panel->grab().save(test::screenshotPath("overlay-on-rig")));

    // A real click on the pause button, through the X server.
    auto* pause = panel->findChild<QToolButton*>(QStringLiteral("pauseResumeButton"));
    ASSERT_NE(pause, nullptr);
    const QPoint target = pause->mapToGlobal(pause->rect().center());
    ASSERT_EQ(test::runWithDisplay(display, {"xdotool", "mousemove", std::to_string(target.x()), std::to_string(target.y()),
                                             "click", "1"}),
              0);
    ASSERT_TRUE(test::processEventsUntil([&] { return fixture.coordinator->pauses > 0; }));
    test::processPendingEvents();
    EXPECT_EQ(activeWindow(), other.window()) << "clicking the overlay took the focus";
    overlay->hide();
}

// The rig's screen as the display the session captures, with a Record session running.
void startSessionOnTheRigScreen(test::ModelFixture& fixture) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto captured = test::display(1, "Rig Display", 0, screen.width());
    captured.topLeftOriginBounds = core::Rect(0, 0, screen.width(), screen.height());
    fixture.startSession(RecordingSessionMode::record, RecordingPhase::recording);
    fixture.send({core::RecordingCoordinatorEvent::ActiveDisplayChanged{captured}});
}

// The pixels of the whole screen as another client sees them.
QImage screenImage(const std::string& display, const std::string& name) {
    const QString file = test::screenshotPath(QString::fromStdString(name));
    if (test::runWithDisplay(display, {test::toolPath("zentavo-test-screenshot"), "root", file.toStdString()}) != 0) return {};
    return QImage(file);
}

// A full-screen application in front does not hide the session controls, and they still do not
// take its focus.
TEST(OverlayOnRigTest, StaysInFrontOfAFullScreenApplication) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    test::TestWindowProcess game(display, {"--title", "Game", "--color", "0000ff", "--geometry", "800x600+100+100"});
    game.command("fullscreen 0");

    test::ModelFixture fixture;
    fixture.build();
    startSessionOnTheRigScreen(fixture);
    auto overlay = makeOverlayPanelController(*fixture.model, fixture.defaults.get());
    overlay->show();
    auto* panel = overlay->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    // The application is brought to the front again after the panel showed.
    game.command("raise 0");
    game.command("activate 0");
    ASSERT_TRUE(test::processEventsUntil([&] { return !X11WindowHints::isCoveredByManagedWindow(*panel); }));
    test::processPendingEvents();

    const QImage image = screenImage(display, "overlay-over-full-screen-application");
    ASSERT_FALSE(image.isNull());
    const QRect frame = panel->geometry();
    // Inside the panel, away from its rounded corners: the panel's pixels, not the game's blue.
    const QColor inside = image.pixelColor(frame.left() + 40, frame.center().y());
    EXPECT_NE(inside, QColor(0, 0, 255)) << "the full-screen window covers the panel";
    // Beside the panel the game fills the screen.
    EXPECT_EQ(image.pixelColor(frame.left() - 20, frame.bottom() + 20), QColor(0, 0, 255));
    EXPECT_EQ(activeWindow(), game.window()) << "the panel took the focus";
    overlay->hide();
}

// The main window's own Pause and Lock buttons stay reachable: the panel is not put over them.
TEST(OverlayOnRigTest, IsNotPlacedOverTheMainWindowsSessionControls) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    test::ModelFixture fixture;
    fixture.build();
    MainControlView mainWindow(*fixture.model, fixture.model->parts());
    mainWindow.resize(920, 790);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // At the top centre of the screen, where the panel goes by default.
    mainWindow.move(area.center().x() - 460, area.top());
    MainWindowPresenter::shared().registerWindow(&mainWindow);
    ASSERT_TRUE(test::processEventsUntil([&] { return mainWindow.windowHandle() && mainWindow.windowHandle()->isExposed(); }));
    startSessionOnTheRigScreen(fixture);
    test::processPendingEvents();

    auto overlay = makeOverlayPanelController(*fixture.model, fixture.defaults.get());
    overlay->show();
    auto* panel = overlay->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    test::processPendingEvents();
    const auto* header = mainWindow.findChild<QWidget*>(QStringLiteral("mainStatusHeader"));
    ASSERT_NE(header, nullptr);
    for (const auto* button : header->findChildren<QAbstractButton*>()) {
        if (!button->isVisible()) continue;
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(panel->geometry().intersects(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
    }
    EXPECT_FALSE(screenImage(display, "overlay-beside-main-window").isNull());
    overlay->hide();
    MainWindowPresenter::shared().unregisterWindow(&mainWindow);
}

}  // namespace
}  // namespace overlay_focus_on_rig_tests

}  // namespace zentavo::app
