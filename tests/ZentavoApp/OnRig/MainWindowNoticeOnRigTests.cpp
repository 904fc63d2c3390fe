// The notice of a settings reset as the X server shows the main window, for a look at it.
#include "Foundation/Files/FilesTestSupport.h"
#include "ZentavoApp/Support/ModelFixture.h"
#include "ZentavoApp/Surfaces/MainControlView.h"
#include "rigs/X11Rig.h"

#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zentavo::app {

namespace main_window_notice_on_rig_tests {
namespace {

// The damage is planted in the store first and the model built afterwards, so the model finds the
// unreadable settings while it is being made. The notice must then name the file that keeps the
// copy.
TEST(MainWindowOnRigTest, ShowsTheNoticeOfASettingsResetOnScreen) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    test::ModelFixture fixture;
    const std::string key(core::RecordingSettingsStore::standardKey);
    const auto copy = fixture.defaults->file().parent_path() / (key + ".unreadable.json");
    // Clears a copy left by an earlier run, so that one found at this path later stems from this
    // run.
    std::filesystem::remove(copy);
    // The text is well-formed JSON. What cannot be read is the value of frameRate, a word.
    const std::string damaged = R"({"protectedApplicationIDs":["bundle:com.example.bank"],"frameRate":"fast"})";
    fixture.defaults->setData(key, std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
    fixture.build();

    MainControlView window(*fixture.model, fixture.model->parts());
    window.resize(920, 790);
    window.move(40, 40);
    window.show();
    // windowHandle() is null until the native window exists, and the window is exposed once the X
    // server shows it. A screen grab before that could miss it.
    ASSERT_TRUE(test::processEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    test::processPendingEvents();
    auto* notice = window.findChild<QWidget*>(QStringLiteral("settingsResetNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->findChild<QLabel*>(QStringLiteral("errorMessage"))->text().contains(QString::fromStdString(copy.string())));
    // Window 0 stands for the whole screen, so the picture comes from the X server and not from
    // the widget painting itself.
    EXPECT_TRUE(window.screen()->grabWindow(0).save(test::screenshotPath("main-window-settings-reset-notice-on-screen")));
    std::filesystem::remove(copy);
}

TEST(MainWindowOnRigTest, ShowsTheNoticeOfASettingsWriteThatFailedOnScreen) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    test::ModelFixture fixture;
    fixture.build();
    MainControlView window(*fixture.model, fixture.model->parts());
    window.resize(920, 790);
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(test::processEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    // The notice is looked up before any write fails: the widget has to exist already, and the
    // failure just makes it visible.
    auto* notice = window.findChild<QWidget*>(QStringLiteral("settingsWriteNotice"));
    ASSERT_NE(notice, nullptr);
    QPixmap screen;
    {
        // Nothing is written meanwhile, the screenshot included: it is saved afterwards.
        zentavo::testing::ScopedFullDisk full;
        auto settings = fixture.model->sources().settings();
        // Flipping the value makes the new settings differ from the current ones whatever the
        // default is, so there is a change to write.
        settings.showsCursor = !settings.showsCursor;
        fixture.model->setSettings(settings);
        ASSERT_TRUE(test::processEventsUntil([&] { return notice->isVisible(); }));
        test::processPendingEvents();
        screen = window.screen()->grabWindow(0);
    }
    EXPECT_TRUE(notice->findChild<QLabel*>(QStringLiteral("errorMessage"))
                    ->text()
                    .contains(QString::fromStdString(fixture.defaults->file().string())));
    EXPECT_TRUE(screen.save(test::screenshotPath("main-window-settings-write-notice-on-screen")));
}

}  // namespace
}  // namespace main_window_notice_on_rig_tests

}  // namespace zentavo::app
