#include "rigs/RigRequirement.h"
#include "ZentavoApp/Settings/WindowVisibilityProbe.h"
#include "ZentavoApp/Support/QtTestApplication.h"
#include "rigs/X11Rig.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace zentavo::test {

namespace settings_visibility_on_rig_tests {
namespace {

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
