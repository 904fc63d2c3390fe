#include "rigs/RigRequirement.h"
#include "ZentavoApp/Settings/WindowVisibilityProbe.h"
#include "ZentavoApp/Support/QtTestApplication.h"
#include "rigs/X11Rig.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace zentavo::test {

namespace settings_visibility_on_rig_tests {
namespace {

// The window manager's record of the window (WM_STATE: 1 normal, 3 iconic), 0 while it keeps none.
std::uint32_t managedState(const QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return 0;
    xcb_connection_t* connection = x11->connection();
    constexpr std::string_view name = "WM_STATE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.data()), nullptr);
    if (atom == nullptr) return 0;
    const xcb_atom_t property = atom->atom;
    std::free(atom);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), property, property, 0, 1), nullptr);
    if (reply == nullptr) return 0;
    std::uint32_t state = 0;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) state = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return state;
}

// What the settings panel's previews follow: the main window counts as seen only while it is
// mapped, not minimized and not fully covered by other windows.
TEST(SettingsVisibilityOnRigTest, ACoveredOrMinimizedWindowIsNotSeen) {
    if (!x11RigDisplay("xvfb")) ZENTAVO_MISSING_RIG() << "needs the X server rig";
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zentavo visibility probe"));
    window.setGeometry(200, 200, 320, 200);
    window.show();
    std::optional<bool> last;
    app::settings::WindowVisibilityProbe probe([&](bool visible) { last = visible; });
    probe.observe(&window);
    ASSERT_TRUE(processEventsUntil([&] { return last == true; }));

    // Another client's window over all of it.
    QWidget cover;
    cover.setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    cover.setGeometry(0, 0, 1000, 800);
    cover.show();
    EXPECT_TRUE(processEventsUntil([&] { return last == false; }));
    cover.hide();
    EXPECT_TRUE(processEventsUntil([&] { return last == true; }));

    window.showMinimized();
    EXPECT_TRUE(processEventsUntil([&] { return last == false; }));
    // The probe calls a minimized window unseen at once, before the window manager has iconified
    // it; a restore sent before then races that iconify (on a busy machine the window
    // was never seen again after the restore), which no user's restore does.
    constexpr std::uint32_t iconicState = 3;
    EXPECT_TRUE(processEventsUntil([&] { return managedState(window) == iconicState; }));
    window.showNormal();
    EXPECT_TRUE(processEventsUntil([&] { return last == true; }));

    // Hidden (closed to the tray): not seen; a dismantled probe publishes nothing more.
    window.hide();
    EXPECT_TRUE(processEventsUntil([&] { return last == false; }));
    probe.dismantle();
    last.reset();
    window.show();
    processEventsUntil([] { return false; }, 300);
    EXPECT_FALSE(last.has_value());
}

}  // namespace
}  // namespace settings_visibility_on_rig_tests

}  // namespace zentavo::test
