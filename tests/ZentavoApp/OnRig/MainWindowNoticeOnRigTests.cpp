// The notice of a settings reset as the X server shows the main window, for a look at it.
#include "ZentavoApp/Support/ModelFixture.h"
#include "ZentavoApp/Surfaces/MainControlView.h"
#include "rigs/X11Rig.h"

#include <QLabel>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zentavo::app {

namespace main_window_notice_on_rig_tests {
namespace {

TEST(MainWindowOnRigTest, ShowsTheNoticeOfASettingsResetOnScreen) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    test::ModelFixture fixture;
    const std::string key(core::RecordingSettingsStore::standardKey);
    const auto copy = fixture.defaults->file().parent_path() / (key + ".unreadable.json");
    std::filesystem::remove(copy);
    const std::string damaged = R"({"protectedApplicationIDs":["bundle:com.example.bank"],"frameRate":"fast"})";
    fixture.defaults->setData(key, std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
    fixture.build();

    MainControlView window(*fixture.model, fixture.model->parts());
    window.resize(920, 790);
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(test::processEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    test::processPendingEvents();
    auto* notice = window.findChild<QWidget*>(QStringLiteral("settingsResetNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->findChild<QLabel*>(QStringLiteral("errorMessage"))->text().contains(QString::fromStdString(copy.string())));
    EXPECT_TRUE(window.screen()->grabWindow(0).save(test::screenshotPath("main-window-settings-reset-notice-on-screen")));
    std::filesystem::remove(copy);
}

}  // namespace
}  // namespace main_window_notice_on_rig_tests

}  // namespace zentavo::app
