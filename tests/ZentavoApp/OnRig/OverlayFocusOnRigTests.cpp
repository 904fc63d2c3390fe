#include "ZentavoApp/Overlay/RecordingOverlayView.h"
#include "ZentavoApp/Support/ModelFixture.h"
#include "rigs/X11Rig.h"

#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace zentavo::app {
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
    captured.coreGraphicsBounds = core::Rect(0, 0, screen.width(), screen.height());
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

}  // namespace
}  // namespace zentavo::app
