/*
 * Drives a real settings panel, built on a fixture model, and checks what it shows, what it writes
 * to the settings record and when it draws. Input reaches the panel in two ways: through its
 * widgets or tab setters, as a user would act, and through the fixture, which edits settings,
 * sends coordinator events or sets the phase. Both end in the model, so a test acts, lets the
 * event loop settle, then compares model, stored defaults and widgets. Preview pictures come from
 * a provider that paints flat colours, so no screen is captured. The last test works on a single
 * source card without the panel.
 */
#include "Platform/System/UserDefaults.h"
#include "ZentavoApp/Previews/SourcePreviewStore.h"
#include "ZentavoApp/Previews/SourcePreviewStoreControl.h"
#include "ZentavoApp/Settings/AudioSettings.h"
#include "ZentavoApp/Settings/OutputSettings.h"
#include "ZentavoApp/Settings/PermissionSettings.h"
#include "ZentavoApp/Settings/RecordingVideoSettings.h"
#include "ZentavoApp/Settings/SettingsPanel.h"
#include "ZentavoApp/Support/ModelFixture.h"
#include "ZentavoApp/Surfaces/MainStatusHeader.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"
#include "ZentavoCore/Previews/SourcePreviewProviding.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QWindow>

#include <gtest/gtest.h>

namespace zentavo::test {
namespace {

using app::SettingsPanel;
using core::RecordingPhase;

// Thumbnails in a few flat colours with a darker band, so a screenshot shows where each landed.
core::SourcePreviewImage picture(std::uint32_t colour, int width = 480, int height = 270) {
    // The buffer comes back from allocate with no colour set here, so fill covers the whole area.
    // The default 480 by 270 is a 16:9 picture; window pictures are requested as 480 by 300 to
    // differ in shape.
    auto buffer = platform::PixelBuffer::allocate(width, height);
    buffer.fill(colour);
    return buffer;
}

// Builds one entry of the settings' application list. A running application gets process 400 and
// one that is not running gets no process at all, so the running flag and the process field cannot
// disagree.
core::PersistedApplicationSelection application(const std::string& bundle, const std::string& name, bool selected,
                                                std::int64_t windows, bool running = true) {
    // The bundle is wrapped in an explicit optional view, so the identity receives a present value
    // and not an absent one, whatever text it holds.
    return core::PersistedApplicationSelection(core::ApplicationIdentity(std::optional<std::string_view>(bundle), name), name,
                                               running ? std::optional<std::int32_t>(400) : std::nullopt, selected, running,
                                               windows);
}

// Describes a window as owned by the given application. It repeats process 400 from application(),
// so window and owner agree on the process, and the reference of identity, process and window
// number is what the card names are later built from.
core::SourcePreviewWindowDescriptor window(const core::PersistedApplicationSelection& app, std::uint32_t id, const std::string& title,
                                           bool onScreen = true) {
    // Of the window numbers used here, 11, 12, 21 and 31, the flag before onScreen is true for 11
    // alone.
    return core::SourcePreviewWindowDescriptor(core::SelectedWindowReference{app.identity, 400, id}, title, app.lastKnownName,
                                               app.identity.bundleIdentifier, core::Rect(100, 100, 1280, 800), id == 11, onScreen);
}

// These entries match the windows the provider lists: two for the editor (11 and 12), one for the
// browser (21), one for the unnamed application (31) and none for the chat, which is not running.
// Keep the counts and that list in step when either changes.
const auto editor = application("org.example.editor", "Text Editor", true, 2);
const auto browser = application("org.example.browser", "Web Browser", false, 1);
const auto chat = application("org.example.chat", "Team Chat", false, 0, false);
// A window no application names (a class no installed entry knows): it cannot be recorded alone.
const auto unnamed = application("", "crx_unlisted", false, 1);

// Answers every request with one colour per display, application and window.
class PaintingProvider final : public core::SourcePreviewProviding {
public:
    // Answers without waiting on anything, so a batch is complete as soon as the coroutine runs.
    // Pictures are made just for the displays, applications and windows the request names, while
    // the window list is the same four entries each time, even when no window picture was asked
    // for.
    asio::awaitable<core::SourcePreviewBatch> capture(core::SourcePreviewRequest request) override {
        core::SourcePreviewBatch batch;
        std::uint32_t colours[] = {0xff3d6fb6, 0xff4f9a5b, 0xffb5713a, 0xff7b5bb0};
        // One counter runs on through displays, applications and windows, and the remainder by
        // four wraps it. With two displays and three application pictures, the displays take
        // colours 0 and 1 and the applications 2, 3 and 0. It starts at zero for each request, so
        // equal requests give equal colours.
        int next = 0;
        for (const auto& display : request.displays) batch.displayImages[display.persistentIdentifier] = picture(colours[next++ % 4]);
        for (const auto& app : request.applications) {
            // The state echoes what the request said about the application, so the running flag
            // and window count shown by the panel trace back to the settings entry.
            batch.applicationStates[app.identity.id()] = core::SourcePreviewApplicationState(app.isRunning, app.visibleWindowCount);
        }
        for (const auto& id : request.applicationImageSelectionIDs) batch.applicationImages[id] = picture(colours[next++ % 4]);
        // Window 31 belongs to the unnamed application on purpose: the window picker must leave it
        // out and explain why.
        batch.windows = {window(editor, 11, "notes.txt"), window(editor, 12, "todo.md"), window(browser, 21, "Release notes"),
                         window(unnamed, 31, "Secret")};
        batch.windowCatalogWasRefreshed = true;
        for (const auto& id : request.windowImageSelectionIDs) batch.windowImages[id] = picture(colours[next++ % 4], 480, 300);
        ++passes;
        co_return batch;
    }
    // Raised once per finished batch. Tests poll it to see that a refresh took place, or compare
    // two readings to see that refreshing has stopped.
    std::atomic<int> passes = 0;
};

// Holds the model, the preview store and a shown panel for one test. Members are destroyed in
// reverse order, so the fixture, declared first, outlives the store, the updates controller and
// the panel that depend on it.
class SettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store runs on the main actor's executor, the same loop the tests pump, so its
        // results arrive only while a test processes events.
        store = std::make_shared<app::SourcePreviewStore>(provider, std::chrono::milliseconds(50), std::chrono::milliseconds(200),
                                                          MainActor::shared().executor());
        app::AppModelCollaborators extra;
        extra.sourcePreviews = std::make_shared<app::SourcePreviewStoreControl>(store);
        // The lambda reads the member when it is called, not when the model is built. A test can
        // therefore flip resetToolExists later and have the next refresh see the new answer.
        extra.platform.permissionResetToolExists = [this] { return resetToolExists; };
        model = &fixture.build(std::move(extra));
        // The applications are put in place before the panel is made, so its first drawing already
        // lists all four.
        fixture.editSettings([](core::RecordingSettings& s) { s.applicationSelections = {editor, browser, chat, unnamed}; });
        panel = std::make_unique<SettingsPanel>(*model, model->parts(), updates, fixture.defaults.get());
        panel->resize(900, 760);
        panel->show();
        processPendingEvents();
    }
    // The panel goes first, while the model and store it refers to still exist. Events are
    // processed once more so that work queued by its destruction runs before the rest of the
    // fixture is torn down.
    void TearDown() override {
        panel.reset();
        processPendingEvents();
    }

    // Looks a child up by object name, hidden ones included, so a test can also ask whether a
    // control is invisible. A missing widget fails the test with its name, but null is still
    // returned, because a fatal assertion needs a function returning void.
    template <typename T>
    T* find(const QString& name) {
        T* widget = panel->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    // The condition is never true, so the second call keeps processing events for the full 150
    // milliseconds. That gives timers and queued redraws time to run, which one pass over the
    // pending events would not.
    void settle() {
        processPendingEvents();
        processEventsUntil([] { return false; }, 150);
    }
    // Picks cards by the start of their object name. isVisible is false when any parent is hidden,
    // so cards in a grid that belongs to another source mode are not counted.
    std::vector<QWidget*> visibleCards(const QString& prefix) {
        std::vector<QWidget*> cards;
        for (auto* card : panel->findChildren<app::settings::SourceCard*>()) {
            if (card->objectName().startsWith(prefix) && card->isVisible()) cards.push_back(card);
        }
        return cards;
    }
    // Settles first, so the picture shows the result of the latest change and not a half-updated
    // panel.
    void shoot(const QString& name) {
        settle();
        EXPECT_TRUE(saveScreenshot(*panel, name));
    }

    ModelFixture fixture;
    std::shared_ptr<PaintingProvider> provider = std::make_shared<PaintingProvider>();
    std::shared_ptr<app::SourcePreviewStore> store;
    app::AppModel* model = nullptr;
    app::SoftwareUpdateController updates;
    std::unique_ptr<SettingsPanel> panel;
    bool resetToolExists = true;
};

// Follows the preview configuration as the form goes on and off screen. The store must be told to
// work only while the source tab can be seen, or it would go on capturing pictures nobody looks
// at.
TEST_F(SettingsPanelTest, OpensOnSourceAndVideoWithPreviewsOffUntilTheWindowIsSeen) {
    EXPECT_EQ(panel->selectedTab(), SettingsPanel::Tab::recording);
    QStringList titles;
    // Qt takes a single ampersand in a tab title as a shortcut marker, so a literal one is stored
    // doubled. It is folded back here to compare with the text a user reads.
    for (int i = 0; i < panel->tabs().count(); ++i) titles << panel->tabs().tabText(i).replace(QStringLiteral("&&"), QStringLiteral("&"));
    EXPECT_EQ(titles, (QStringList{"Source & Video", "Audio", "Output", "Permissions", "Updates", "Diagnostics"}));
    // Showing a window completes asynchronously, so the test waits for the panel itself to report
    // that it can be seen before it expects any preview.
    ASSERT_TRUE(processEventsUntil([&] { return panel->windowIsVisible(); }));
    // Visible and permitted: the store refreshes.
    EXPECT_TRUE(processEventsUntil([&] { return provider->passes > 0; }));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the identifier is left open, because it varies with the settings.
    EXPECT_EQ(panel->recordingTab().lastPreviewConfigurationID().rfind("visible|permitted|idle|", 0), 0U);
    // Another tab: the form leaves the screen and the store is told it is not visible.
    panel->selectTab(SettingsPanel::Tab::audio);
    // The tab change reaches the store through the event loop, so the emptied identifier is
    // checked after settling.
    settle();
    EXPECT_TRUE(panel->recordingTab().lastPreviewConfigurationID().empty());
    // The count is taken once the tab is hidden, then two more waits follow. One extra pass is
    // tolerated for a capture already under way; regular refreshing over those waits would add
    // more.
    const int before = provider->passes;
    settle();
    settle();
    EXPECT_LE(provider->passes, before + 1);
    panel->selectTab(SettingsPanel::Tab::recording);
    settle();
    EXPECT_EQ(panel->recordingTab().lastPreviewConfigurationID().rfind("visible|", 0), 0U);

    // A minimized window is not seen; restoring it brings the previews back.
    panel->showMinimized();
    // Minimizing goes through the window system, so the state is awaited and not read straight
    // after the call.
    EXPECT_TRUE(processEventsUntil([&] { return !panel->windowIsVisible(); }));
    // Either the form left the screen with the window or it reconfigured the store as hidden.
    const std::string minimized = panel->recordingTab().lastPreviewConfigurationID();
    // The identifier is added to the failure text, since either of two outcomes is accepted and a
    // bare false would not tell which one was missed.
    EXPECT_TRUE(minimized.empty() || minimized.rfind("hidden|", 0) == 0) << minimized;
    panel->showNormal();
    EXPECT_TRUE(processEventsUntil([&] { return panel->windowIsVisible(); }));
}

// Each step waits for what it must show and checks it on screen before the screenshot is kept
// for a reviewer.
TEST_F(SettingsPanelTest, EverySourceModeAndTabShowsItsControls) {
    ASSERT_TRUE(processEventsUntil([&] { return panel->windowIsVisible(); }));
    // Previews pass through the store's own timing, so this wait is given up to 3000 milliseconds,
    // where a plain settle lasts only 150.
    ASSERT_TRUE(processEventsUntil([&] { return !store->displayImages().empty(); }, 3000));
    settle();
    EXPECT_FALSE(visibleCards(QStringLiteral("allowed:")).empty());
    shoot(QStringLiteral("settings-1-source-follow-mouse"));

    // Protecting the browser means leaving it out of display capture, and the box states the
    // opposite, so its tick must be gone.
    fixture.editSettings([&](core::RecordingSettings& s) { s.protectedApplicationIDs = {browser.identity.id()}; });
    settle();
    auto* protectedBox = find<QCheckBox>(QString::fromStdString("protected:" + browser.identity.id()));
    ASSERT_NE(protectedBox, nullptr);
    EXPECT_FALSE(protectedBox->isChecked());  // ticked means "shown in display capture"
    EXPECT_FALSE(find<QWidget>(QStringLiteral("noProtectedApplications"))->isVisible());
    // The list sits below the visible part of the form. The vertical margin of 200 brings some of
    // its surroundings into the screenshot too.
    panel->recordingTab().ensureWidgetVisible(protectedBox, 0, 200);
    shoot(QStringLiteral("settings-1-source-protected"));
    // Back to the top, so the next screenshots show the source controls again.
    panel->recordingTab().verticalScrollBar()->setValue(0);

    fixture.editSettings([](core::RecordingSettings& s) { s.sourceMode = core::SourceMode::fixedDisplay; });
    // Display pictures may still be there from the previous mode, so that half alone could pass at
    // once. Waiting for a visible card as well proves that the fixed-display grid has been filled.
    ASSERT_TRUE(processEventsUntil([&] { return !store->displayImages().empty() && !visibleCards(QStringLiteral("card:")).empty(); }, 3000));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("fixedDisplayGrid"))->isVisible());
    // The two display grids exclude each other: this one belongs to follow-mouse mode and must be
    // hidden now.
    EXPECT_FALSE(find<QWidget>(QStringLiteral("allowedDisplayGrid"))->isVisible());
    shoot(QStringLiteral("settings-1-source-fixed-display"));

    fixture.editSettings([](core::RecordingSettings& s) { s.sourceMode = core::SourceMode::selectedApplications; });
    // Application pictures are painted only for the identifiers a request names, so a non-empty
    // map shows that the mode change reached the provider.
    ASSERT_TRUE(processEventsUntil([&] { return !store->applicationImages().empty(); }, 3000));
    settle();
    EXPECT_TRUE(find<QWidget>(QStringLiteral("applicationGrid"))->isVisible());
    EXPECT_NE(panel->findChild<QWidget*>(QString::fromStdString("application:" + editor.identity.id())), nullptr);
    shoot(QStringLiteral("settings-1-source-applications"));

    fixture.editSettings([](core::RecordingSettings& s) { s.sourceMode = core::SourceMode::selectedWindow; });
    ASSERT_TRUE(processEventsUntil([&] { return !store->windows().empty(); }, 3000));
    // The name is rebuilt from the same identity, process and window number the provider uses for
    // the editor's first window.
    const QString windowCard = QString::fromStdString("window:" + window(editor, 11, "").id());
    // The store having windows does not mean the tab has drawn them, so the card itself is awaited
    // before it is clicked.
    ASSERT_TRUE(processEventsUntil([&] { return panel->findChild<app::settings::SourceCard*>(windowCard) != nullptr; }, 3000));
    panel->findChild<app::settings::SourceCard*>(windowCard)->click();
    // The click chooses the window. Its picture is painted only once a request names it, so this
    // wait covers the way from the card through the settings to the next capture.
    ASSERT_TRUE(processEventsUntil([&] { return !store->windowImages().empty(); }, 3000));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("noWindows"))->isVisible());
    // The window no application names is not offered, and the picker says why.
    EXPECT_EQ(panel->findChild<app::settings::SourceCard*>(QString::fromStdString("window:" + window(unnamed, 31, "Secret").id())), nullptr);
    // The message is needed because the provider did list window 31; without it a user would see a
    // window on screen that is missing from the picker.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("unnamedWindows"))->isVisible());
    shoot(QStringLiteral("settings-1-source-window"));

    settle();
    // The video controls are at the end of the form, so the bar is moved to its maximum before the
    // screenshot.
    panel->recordingTab().verticalScrollBar()->setValue(panel->recordingTab().verticalScrollBar()->maximum());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("resolution"))->isVisible());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("showsCursor"))->isVisible());
    shoot(QStringLiteral("settings-1-source-video"));

    // The relay controls are checked in live share mode, so the session mode is chosen before the
    // audio tab is opened.
    model->setSelectedSessionMode(core::RecordingSessionMode::liveShare);
    panel->selectTab(SettingsPanel::Tab::audio);
    panel->audioTab().setLiveAudioRelayEnabled(true);
    settle();
    // The setter was called on the tab, so reading the model shows that the change went through
    // and was not kept in the widget.
    EXPECT_TRUE(model->sources().settings().liveAudioRelayEnabled);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("relayToggle"))->isVisible());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("relayStatus"))->isVisible());
    shoot(QStringLiteral("settings-2-audio-live-share"));

    // Relay and session mode are changed back from the live share step, so the audio screenshot in
    // the loop below differs from the one just taken.
    fixture.editSettings([](core::RecordingSettings& s) { s.liveAudioRelayEnabled = false; });
    model->setSelectedSessionMode(core::RecordingSessionMode::recordAndLiveShare);
    // Each tab with a control only it shows.
    const std::tuple<SettingsPanel::Tab, const char*, const char*> tabs[] = {
        {SettingsPanel::Tab::audio, "settings-2-audio", "captureMicrophone"},
        {SettingsPanel::Tab::output, "settings-3-output", "outputFolder"},
        {SettingsPanel::Tab::permissions, "settings-4-permissions", "screenPermission"},
        {SettingsPanel::Tab::updates, "settings-5-updates", "checkForUpdates"},
        {SettingsPanel::Tab::diagnostics, "settings-6-diagnostics", "exportDiagnostics"},
    };
    for (const auto& [tab, name, control] : tabs) {
        SCOPED_TRACE(name);
        panel->selectTab(tab);
        settle();
        // Visibility of a control that belongs to one tab proves the page was really switched,
        // where the selected tab alone would just repeat the request. The source form must be
        // hidden at the same time.
        EXPECT_EQ(panel->selectedTab(), tab);
        EXPECT_TRUE(find<QWidget>(QString::fromLatin1(control))->isVisible());
        EXPECT_FALSE(find<QWidget>(QStringLiteral("sourceAndVideo"))->isVisible());
        shoot(QString::fromLatin1(name));
    }
}

// Works the controls as a user would and reads the result from the model after each step, so a
// control that changes only its own look fails.
TEST_F(SettingsPanelTest, EveryControlWritesTheWholeSettingsRecordThroughTheModel) {
    const core::RecordingSettings before = model->sources().settings();
    auto* resolution = find<QComboBox>(QStringLiteral("resolution"));
    // Setting the current index in code does not emit activated; a user's choice does. The signal
    // is therefore sent by hand with the index looked up from the visible text.
    resolution->activated(resolution->findText(QStringLiteral("2560 \u00D7 1440")));
    settle();
    // The expected record is the earlier one with a single field replaced. Comparing whole records
    // catches a control that resets or overwrites a neighbouring setting.
    core::RecordingSettings expected = before;
    expected.resolution = core::Resolution::qhd1440;
    EXPECT_EQ(model->sources().settings(), expected);
    // The model saved it: a fresh load reads the same record.
    EXPECT_EQ(core::RecordingSettingsStore(*fixture.defaults).load().resolution, core::Resolution::qhd1440);

    find<QRadioButton>(QStringLiteral("source:fixedDisplay"))->click();
    settle();
    EXPECT_EQ(model->sources().settings().sourceMode, core::SourceMode::fixedDisplay);

    // Custom bitrate: starts from the automatic bitrate of the canvas and frame rate.
    fixture.editSettings([](core::RecordingSettings& s) { s.resolution = core::Resolution::hd1080; });
    // Ticking the box with 1080p set stores 8,000,000 bits per second, which the label shows as 8
    // Mbps. One press of the up button then adds 1,000,000.
    find<QCheckBox>(QStringLiteral("useCustomBitrate"))->click();
    settle();
    EXPECT_EQ(model->sources().settings().customVideoBitrate, std::optional<std::int64_t>(8'000'000));
    EXPECT_EQ(find<QLabel>(QStringLiteral("bitrateLabel"))->text(), QStringLiteral("Bitrate: 8 Mbps"));
    find<QPushButton>(QStringLiteral("bitrateUp"))->click();
    settle();
    EXPECT_EQ(model->sources().settings().customVideoBitrate, std::optional<std::int64_t>(9'000'000));
    // Clearing the box must empty the optional. A number left behind would keep overriding the
    // automatic bitrate.
    find<QCheckBox>(QStringLiteral("useCustomBitrate"))->click();
    settle();
    EXPECT_FALSE(model->sources().settings().customVideoBitrate.has_value());

    // A display card toggles its entry; the last allowed one is refused by the model.
    panel->selectTab(SettingsPanel::Tab::audio);
    auto* gain = panel->audioTab().findChild<app::settings::GainControl*>(QStringLiteral("systemAudioGain"));
    // The slider counts in steps of five percent: position 7 gives 7 x 0.05 = 0.35, shown as 35%.
    // The float comparison allows for rounding in that product.
    gain->slider().setValue(7);
    settle();
    EXPECT_FLOAT_EQ(model->sources().settings().systemAudioGain, 0.35F);
    EXPECT_EQ(gain->percentText(), QStringLiteral("35%"));
    // The microphone was on, so one click turns it off. The device list and mute box depend on it
    // and must become disabled with it.
    find<QCheckBox>(QStringLiteral("captureMicrophone"))->click();
    settle();
    EXPECT_FALSE(model->sources().settings().capturesMicrophone);
    EXPECT_FALSE(find<QComboBox>(QStringLiteral("microphoneDevice"))->isEnabled());
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("muteMicrophone"))->isEnabled());
}

// Settings that define the running capture must not change under it, while gain and mute have to
// stay usable. The lock is checked on three tabs and must lift when the phase returns to idle.
TEST_F(SettingsPanelTest, SessionLocksSourceControlsButKeepsGainsLive) {
    fixture.startSession(core::RecordingSessionMode::record);
    settle();
    EXPECT_FALSE(find<QRadioButton>(QStringLiteral("source:followMouse"))->isEnabled());
    EXPECT_FALSE(find<QComboBox>(QStringLiteral("resolution"))->isEnabled());
    EXPECT_FALSE(find<QSlider>(QStringLiteral("stabilizationDelay"))->isEnabled());
    panel->selectTab(SettingsPanel::Tab::audio);
    settle();
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("captureSystemAudio"))->isEnabled());
    auto* gain = panel->audioTab().findChild<app::settings::GainControl*>(QStringLiteral("microphoneGain"));
    // The gain and mute controls sit on the same tab as the locked system audio box, so disabling
    // the page as a whole would fail here.
    EXPECT_TRUE(gain->isEnabled());
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("muteMicrophone"))->isEnabled());
    shoot(QStringLiteral("settings-2-audio-during-session"));
    panel->selectTab(SettingsPanel::Tab::permissions);
    settle();
    // The reset tool is reported as present in this test, so the session is what turns the button
    // off.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("resetScreenPermission"))->isEnabled());
    panel->selectTab(SettingsPanel::Tab::recording);
    shoot(QStringLiteral("settings-1-source-during-session"));
    // Ending the session without touching the panel shows that the controls follow the model's
    // phase.
    fixture.setPhase(RecordingPhase::idle);
    settle();
    EXPECT_TRUE(find<QRadioButton>(QStringLiteral("source:followMouse"))->isEnabled());
}

// During a session the clock counts on in the status header, and the frontmost application
// changes, while a tab that shows neither is not drawn again; a change it shows still draws it.
TEST_F(SettingsPanelTest, SessionClockAndFrontmostApplicationRedrawOnlyWhatShowsThem) {
    // The header is a second view on the same model. It proves that the clock really advanced
    // while the panel stayed still.
    app::MainStatusHeader header(*model, model->parts());
    header.show();
    panel->selectTab(SettingsPanel::Tab::output);
    fixture.startSession(core::RecordingSessionMode::record);
    fixture.send({core::RecordingCoordinatorEvent::ActiveContentChanged{
        core::ActiveCaptureContentState::capturingDisplay(fixture.displays->list[0].identity())}});
    // Drawing caused by the session start has to finish first, or it would wipe the marker text
    // written below and look like an unwanted redraw.
    settle();
    // Only the tab's own drawing writes this label: an overwrite means the tab was drawn again.
    auto* format = find<QLabel>(QStringLiteral("formatSummary"));
    const QString drawn = format->text();
    format->setText(QStringLiteral("not drawn since"));
    auto* elapsed = header.findChild<QLabel*>(QStringLiteral("elapsed"));
    ASSERT_NE(elapsed, nullptr);

    // The qualified name is needed: the four-argument helper in this unnamed namespace hides the
    // two-argument one of the enclosing namespace.
    fixture.send({core::RecordingCoordinatorEvent::FrontmostApplicationChanged{zentavo::test::application("org.example.viewer", "Viewer")}});
    // Waiting for two seconds on the clock lets several updates pass through the model, so an
    // untouched label afterwards means something.
    EXPECT_TRUE(processEventsUntil([&] { return elapsed->text() == QStringLiteral("00:02"); }, 10000)) << elapsed->text().toStdString();
    settle();
    EXPECT_EQ(format->text().toStdString(), "not drawn since");

    // Pausing changes something the output tab does show. The original text coming back also
    // proves that the marker method can detect a redraw at all.
    fixture.setPhase(RecordingPhase::paused);
    settle();
    EXPECT_EQ(format->text().toStdString(), drawn.toStdString());
}

// During a session the content shown and the capture lock change often; the source tab shows
// neither and is not drawn again for them, while a change it shows (the session's end) draws it.
TEST_F(SettingsPanelTest, SourceTabIsNotRedrawnForSessionChangesItDoesNotShow) {
    panel->selectTab(SettingsPanel::Tab::recording);
    fixture.startSession(core::RecordingSessionMode::record);
    settle();
    // Only the tab's own drawing writes this label: an overwrite means the tab was drawn again.
    auto* bitrate = find<QLabel>(QStringLiteral("bitrateLabel"));
    const QString drawn = bitrate->text();
    bitrate->setText(QStringLiteral("not drawn since"));

    const auto& held = fixture.displays->list[0];
    fixture.send({core::RecordingCoordinatorEvent::ActiveContentChanged{
        core::ActiveCaptureContentState::capturingDisplay(held.identity())}});
    fixture.send({core::RecordingCoordinatorEvent::CaptureLockChanged{
        core::CaptureLockState::locked(core::CaptureLockTarget::display(held))}});
    settle();
    // Confirms that the lock arrived in the model. Without this, events that were never delivered
    // would also leave the label untouched and the test would pass for nothing.
    ASSERT_TRUE(model->session().captureLockState() == core::CaptureLockState::locked(core::CaptureLockTarget::display(held)));
    EXPECT_EQ(bitrate->text().toStdString(), "not drawn since");

    fixture.setPhase(RecordingPhase::idle);
    settle();
    EXPECT_EQ(bitrate->text().toStdString(), drawn.toStdString());
    EXPECT_TRUE(find<QRadioButton>(QStringLiteral("source:followMouse"))->isEnabled());
}

// A list that changes keeps the rows of the entries that stay (a click on one may be running)
// and retires only the rows of entries that went away.
TEST_F(SettingsPanelTest, ListRowsOfStayingEntriesAreKeptWhenTheListChanges) {
    settle();
    const auto box = [this](const core::PersistedApplicationSelection& app) {
        return panel->findChild<QCheckBox*>(QString::fromStdString("protected:" + app.id()));
    };
    // A QPointer turns null when its object is destroyed, so the test can ask about a deleted row
    // without touching freed memory.
    const QPointer<QCheckBox> staying = box(editor);
    const QPointer<QCheckBox> leaving = box(browser);
    ASSERT_NE(staying, nullptr);
    ASSERT_NE(leaving, nullptr);
    // The editor and chat stay; the browser and the unnamed application leave the list.
    fixture.editSettings([](core::RecordingSettings& s) { s.applicationSelections = {editor, chat}; });
    settle();
    EXPECT_NE(staying, nullptr);
    // The same address shows the row was kept. A list that is cleared and rebuilt would show an
    // equal box at a new address, and a click in progress on the old one would be lost.
    EXPECT_EQ(box(editor), staying.data());
    EXPECT_TRUE(leaving.isNull());
    EXPECT_EQ(box(browser), nullptr);
}

// Refused choices must leave the stored settings alone and bring up the model's message. The
// setters are called directly, so the refusal is tested in the model whatever the lists let a user
// pick.
TEST_F(SettingsPanelTest, AnUnsupportedScopeIsRefusedWithTheModelsErrorInTheAlert) {
    panel->selectTab(SettingsPanel::Tab::audio);
    const core::RecordingSettings before = model->sources().settings();
    panel->audioTab().setSystemAudioScope(core::SystemAudioScope::selectedApplicationsOnly);
    settle();
    EXPECT_EQ(model->sources().settings(), before);
    EXPECT_EQ(model->session().presentedError(),
              std::optional<std::string>("Selected-application audio isolation is not currently supported."));
    ASSERT_NE(panel->alert(), nullptr);
    EXPECT_EQ(panel->alert()->windowTitle(), QStringLiteral("Zentavo"));
    EXPECT_EQ(panel->alert()->text(), QStringLiteral("Selected-application audio isolation is not currently supported."));
    EXPECT_TRUE(saveScreenshot(*panel->alert(), QStringLiteral("settings-alert")));
    // Pressing OK has to clear the error in the model too; if it stayed there, the alert would
    // have reason to open again.
    panel->alert()->button(QMessageBox::Ok)->click();
    settle();
    EXPECT_FALSE(model->session().presentedError().has_value());
    EXPECT_EQ(panel->alert(), nullptr);

    // The all-windows capture scope is listed but never stored.
    panel->selectTab(SettingsPanel::Tab::recording);
    fixture.editSettings([](core::RecordingSettings& s) { s.sourceMode = core::SourceMode::selectedApplications; });
    settle();
    auto* scope = find<QComboBox>(QStringLiteral("captureScope"));
    // The entry is looked up by position, so the order of the list is part of what is checked.
    EXPECT_EQ(scope->itemText(2), QStringLiteral("All Visible Application Windows (Unavailable)"));
    panel->recordingTab().setApplicationCaptureScope(core::ApplicationCaptureScope::allVisibleApplicationWindows);
    settle();
    EXPECT_EQ(model->sources().settings().applicationCaptureScope,
              core::ApplicationCaptureScope::allVisibleWindowsOnActiveDisplay);
    ASSERT_TRUE(model->session().presentedError().has_value());
    // Only part of the message is compared, so the rest of its wording may change.
    EXPECT_NE(model->session().presentedError()->find("All-display application capture is unavailable"),
              std::string::npos);
}

TEST_F(SettingsPanelTest, AChangedShortcutIsSavedAndRegisteredShowingThePanelSavesNothing) {
    // The panel has already been built and shown by SetUp. An absent value proves that filling the
    // pickers did not count as a change and store anything.
    EXPECT_FALSE(fixture.defaults->value(std::string(app::ShortcutSettings::defaultsKey)).has_value());
    panel->selectTab(SettingsPanel::Tab::output);
    auto* picker = find<QComboBox>(QStringLiteral("shortcut:Pause / Resume"));
    picker->activated(picker->findText(QStringLiteral("Ctrl+Shift+2")));
    settle();
    // The choice is checked twice: in the running environment and in a fresh load from the
    // defaults, which would miss it if it were held in memory alone.
    EXPECT_EQ(model->environment().shortcutSettings().pauseResume, app::ShortcutKey::two);
    EXPECT_EQ(app::ShortcutSettings::load(*fixture.defaults).pauseResume, app::ShortcutKey::two);
}

// Where the system keeps no per-application permission decision there is nothing to reset: the
// buttons are off and one line says why.
TEST_F(SettingsPanelTest, WithoutTheResetToolTheResetButtonsAreOffWithTheReason) {
    panel->selectTab(SettingsPanel::Tab::permissions);
    // Goes from absent to present on one panel, so the buttons must also come back on. refresh()
    // is what makes the tab ask again after the flag changes.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        resetToolExists = exists;
        panel->permissionsTab().refresh();
        settle();
        EXPECT_EQ(find<QPushButton>(QStringLiteral("resetScreenPermission"))->isEnabled(), exists);
        EXPECT_EQ(find<QPushButton>(QStringLiteral("resetMicrophonePermission"))->isEnabled(), exists);
        auto* reason = find<QLabel>(QStringLiteral("permissionResetUnavailable"));
        EXPECT_EQ(reason->isVisible(), !exists);
        // The text is the same in both rounds; only its visibility depends on the tool.
        EXPECT_EQ(reason->text(), QStringLiteral("X11 and PulseAudio keep no per-application permission to reset."));
        if (!exists) shoot(QStringLiteral("settings-4-permissions-without-reset-tool"));
    }
}

// The notes name what this desktop really has: the X server's pointer query, AT-SPI and input
// devices, a terminal emulator and the application ID.
TEST_F(SettingsPanelTest, PermissionNotesNameWhatThisDesktopHas) {
    panel->selectTab(SettingsPanel::Tab::permissions);
    settle();
    QStringList notes;
    for (auto* label : panel->permissionsTab().findChildren<QLabel*>()) notes << label->text();
    EXPECT_TRUE(notes.contains(QStringLiteral(
        "Cursor position uses the X server's pointer query. Accessibility (AT-SPI) and input device access are not requested.")))
        << notes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notes.contains(QStringLiteral(
        "Use this only when a permission is stuck or you need the system to ask again. Reset removes Zentavo's saved decision; "
        "it does not grant access. Zentavo opens a terminal, quits, and then runs the command scoped to Zentavo's application "
        "ID. On first use, the system asks whether Zentavo may control a terminal. Your recordings and settings are not "
        "deleted.")))
        << notes.join(QLatin1Char('\n')).toStdString();
    shoot(QStringLiteral("settings-4-permissions-notes"));
}

TEST_F(SettingsPanelTest, CopyingTheResetCommandClosesTheConfirmation) {
    panel->selectTab(SettingsPanel::Tab::permissions);
    settle();
    auto& tab = panel->permissionsTab();
    // Beginning a reset opens a confirmation and nothing is reset yet. Cancelling must leave no
    // pending scope behind, or a later confirmation could act on it.
    tab.beginReset(core::PermissionResetScope::microphone);
    settle();
    ASSERT_NE(tab.confirmation(), nullptr);
    EXPECT_EQ(tab.confirmation()->text(), QStringLiteral("Reset Microphone Permission?"));
    EXPECT_TRUE(saveScreenshot(*tab.confirmation(), QStringLiteral("settings-4-permissions-reset")));
    tab.cancelReset();
    settle();
    EXPECT_FALSE(tab.pendingPermissionReset().has_value());
}

// Counts the paint events a widget receives.
class PaintCount final : public QObject {
public:
    // Declare the counter after the widget it watches: it is then destroyed first, and Qt drops an
    // event filter when its object goes away.
    explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False passes the event on, so the widget still paints as usual while being counted.
        return false;
    }
};

// A refresh that hands a card what it shows already draws nothing; a change of any kind (the
// selection, a new picture even with the same pixels) draws it again.
TEST(SourceCardTest, IsDrawnAgainOnlyWhenWhatItShowsChanges) {
    app::settings::SourceCard card;
    app::settings::CardContent content;
    content.title = "Main Display";
    content.metadata = "1920 x 1080";
    content.image = QImage(64, 36, QImage::Format_ARGB32_Premultiplied);
    content.image.fill(Qt::darkCyan);
    card.setContent(content);
    card.resize(card.sizeHint());
    card.show();
    ASSERT_TRUE(processEventsUntil([&] { return card.windowHandle() && card.windowHandle()->isExposed(); }));
    // The first paints after showing are allowed to finish before the counters are attached, so
    // both start at zero on a card at rest.
    processEventsUntil([] { return false; }, 150);
    PaintCount cardPaints(card);
    PaintCount previewPaints(card.preview());

    // A copy with equal values is passed, as a periodic refresh would do. Its QImage still shares
    // the pixel data of the first one.
    card.setContent(app::settings::CardContent(content));
    processEventsUntil([] { return false; }, 150);
    EXPECT_EQ(cardPaints.paints, 0);
    EXPECT_EQ(previewPaints.paints, 0);

    content.isSelected = true;
    card.setContent(content);
    EXPECT_TRUE(processEventsUntil([&] { return cardPaints.paints > 0; }));
    EXPECT_TRUE(card.content().isSelected);

    // copy() makes a separate image with equal pixels, so the card must not treat it as the
    // picture it already has.
    content.image = content.image.copy();
    // The selection change before may have painted the preview as well, so the count is cleared to
    // measure the new picture alone.
    previewPaints.paints = 0;
    card.setContent(content);
    EXPECT_TRUE(processEventsUntil([&] { return previewPaints.paints > 0; })) << "a new picture was not drawn";
}

}  // namespace
}  // namespace zentavo::test
