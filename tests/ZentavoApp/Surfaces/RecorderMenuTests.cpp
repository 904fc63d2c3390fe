/*
 * Checks the tray menu from two sides: the plain list of entries that RecorderMenu::entries
 * computes from the model's parts, and the actions of a menu built over the same model. Tests
 * drive the model through the fixture, with settings, session starts, phases and coordinator
 * events, then read the entries again and compare ids, wording, symbols and enabled state. Widget
 * checks go through menu, and what its callbacks do is counted in opened and quits.
 */
#include "ZentavoApp/LiveOutput/LiveOutputWindowController.h"
#include "ZentavoApp/Support/ModelFixture.h"
#include "ZentavoApp/Surfaces/RecorderMenu.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"

#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace zentavo::app {
namespace {

using core::RecordingPhase;
using core::RecordingSessionMode;
using core::SourceMode;
using test::ModelFixture;
using Entry = RecorderMenu::Entry;

class RecorderMenuTest : public ::testing::Test {
protected:
    // build() has to run before the menu is made, because the menu's arguments dereference
    // fixture.model.
    void SetUp() override {
        AppModelCollaborators extra;
        extra.liveOutputController = live;
        fixture.build(std::move(extra));
        menu = std::make_unique<RecorderMenu>(
            *fixture.model, fixture.model->parts(), &updates, [this] { ++opened; }, [this] { ++quits; });
    }
    // The list is computed anew on each call, so a test sees the model's present state without
    // reopening the menu.
    std::vector<Entry> entries() { return RecorderMenu::entries(fixture.model->parts(), &updates); }
    // Returns a copy, which outlives the temporary list it was found in. An empty result is how
    // the tests check that an item is absent.
    std::optional<Entry> entry(const std::string& id) {
        for (const auto& e : entries()) {
            if (e.id == id) return e;
        }
        return std::nullopt;
    }
    // The session items shown, in order.
    std::vector<std::string> sessionItems() {
        std::vector<std::string> ids;
        for (const auto& e : entries()) {
            // Ids must match in full, so the informing lines "startDisabled" and "captureLockLine"
            // are left out of the result.
            if (e.id == "start" || e.id == "pause" || e.id == "resume" || e.id == "stop" || e.id == "captureLock") ids.push_back(e.id);
        }
        return ids;
    }

    std::shared_ptr<LiveOutputWindowController> live = std::make_shared<LiveOutputWindowController>();
    SoftwareUpdateController updates;
    ModelFixture fixture;
    // Declared after updates and fixture, so it is destroyed before the objects it was built from.
    std::unique_ptr<RecorderMenu> menu;
    int opened = 0;
    int quits = 0;
};

TEST_F(RecorderMenuTest, IdleMenuInOrder) {
    std::vector<std::string> ids;
    // A separator is written as "-", so one comparison covers the order of the items and also
    // their grouping.
    for (const auto& e : entries()) ids.push_back(e.kind == Entry::Kind::separator ? "-" : e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"openZentavo", "-", "status", "source", "pointer", "-", "sessionOutput", "start",
                                             "microphone", "-", "openLastRecording", "openRecordingsFolder", "settings",
                                             "checkForUpdates", "-", "quit"}));
    EXPECT_EQ(entry("status")->text, "Ready");
    EXPECT_EQ(entry("source")->text, "Follow Mouse Across Selected Displays");
    EXPECT_EQ(entry("source")->symbol, "cursorarrow.motionlines");
    EXPECT_EQ(entry("pointer")->text, "Pointer: Unknown");
    EXPECT_EQ(entry("start")->text, "Start Recording");
    EXPECT_EQ(entry("start")->toolTip, "Start Recording");
    EXPECT_FALSE(entry("microphone")->enabled) << "no session";
    EXPECT_FALSE(entry("openLastRecording")->enabled);
    EXPECT_FALSE(entry("checkForUpdates")->enabled);
    // Compared with the controller's own status text, so this test does not fix the wording.
    EXPECT_EQ(entry("checkForUpdates")->toolTip, updates.configuration().statusText());
    EXPECT_EQ(entry("quit")->symbol, "");

    QAction* open = menu->action("openZentavo");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    open->trigger();
    menu->action("settings")->trigger();
    // Two, because "openZentavo" and "settings" both run the first callback.
    EXPECT_EQ(opened, 2);
    menu->action("quit")->trigger();
    EXPECT_EQ(quits, 1);

    // popup() returns at once, unlike exec(), so pending events are run to show the menu before it
    // is grabbed. The check is that the image could be saved; no pixels are compared.
    menu->popup(QPoint(100, 100));
    test::processPendingEvents();
    EXPECT_TRUE(menu->grab().save(test::screenshotPath("tray-menu-idle")));
    menu->hide();
}

// The reason is given twice: as the tool tip of the disabled start item, and in a line of its own
// with "Start disabled: " in front.
TEST_F(RecorderMenuTest, StartDisabledShowsTheReason) {
    fixture.setScreenGranted(false);
    fixture.refreshEnvironment();
    test::processPendingEvents();
    EXPECT_FALSE(entry("start")->enabled);
    EXPECT_EQ(entry("start")->toolTip, "Grant Screen Recording access before starting.");
    EXPECT_EQ(entry("startDisabled")->text, "Start disabled: Grant Screen Recording access before starting.");
    EXPECT_EQ(entry("startDisabled")->kind, Entry::Kind::line);
    EXPECT_FALSE(menu->action("start")->isEnabled());
    EXPECT_FALSE(menu->action("startDisabled")->isEnabled()) << "a line only informs";
}

TEST_F(RecorderMenuTest, SessionItemsFollowThePhase) {
    struct Case {
        RecordingPhase phase;
        std::vector<std::string> items;
    };
    // The rows are steps of one session, run from top to bottom. Pausing swaps "pause" for
    // "resume", switching displays offers neither, and once stopping begins only the lock is left
    // until "start" returns.
    const Case cases[] = {
        {RecordingPhase::preparing, {"stop"}},
        {RecordingPhase::recording, {"pause", "captureLock", "stop"}},
        {RecordingPhase::paused, {"resume", "captureLock", "stop"}},
        {RecordingPhase::switchingDisplay, {"captureLock", "stop"}},
        {RecordingPhase::stopping, {"captureLock"}},
        {RecordingPhase::finalizing, {"captureLock"}},
        {RecordingPhase::completed, {"start"}},
    };
    fixture.startSession(RecordingSessionMode::record, RecordingPhase::preparing);
    for (const auto& c : cases) {
        fixture.setPhase(c.phase);
        EXPECT_EQ(sessionItems(), c.items) << static_cast<int>(c.phase);
        EXPECT_TRUE(entry("status").has_value());
        // The expected value is taken from the model, so the output choice must be open exactly
        // when no session is active.
        EXPECT_EQ(entry("sessionOutput")->enabled, !fixture.model->session().isSessionActive());
    }
}

TEST_F(RecorderMenuTest, WordingByModeAndPendingRecovery) {
    fixture.startSession(RecordingSessionMode::liveShare, RecordingPhase::recording);
    EXPECT_EQ(entry("pause")->text, "Pause Sharing");
    EXPECT_EQ(entry("stop")->text, "End Live Share");
    EXPECT_EQ(entry("status")->text, "Live Sharing");
    EXPECT_FALSE(entry("microphone")->enabled) << "Live Share records no microphone";
    EXPECT_EQ(entry("liveWindow")->text, "Hide Zentavo Live");
    EXPECT_FALSE(entry("liveWindow")->enabled) << "the shared window stays during the session";
    // Ends the Live Share session before the next one starts in another mode.
    fixture.setPhase(RecordingPhase::completed);

    fixture.startSession(RecordingSessionMode::recordAndLiveShare, RecordingPhase::paused);
    EXPECT_EQ(entry("resume")->text, "Resume Session");
    // A single & in a QAction text marks the shortcut letter, so it is doubled to show as "Stop &
    // Save".
    EXPECT_EQ(menu->action("stop")->text(), "Stop && Save");
    fixture.send({core::RecordingCoordinatorEvent::FixedDisplayRecoveryRequired{test::display(1, "Studio Display"), std::nullopt,
                                                                                 {test::display(2, "Side Display", 1920, 1280)}}});
    // The phase is still paused, which normally lists "resume", "captureLock" and "stop"; the
    // pending display recovery takes "resume" away.
    EXPECT_EQ(sessionItems(), (std::vector<std::string>{"captureLock", "stop"}));
    fixture.setPhase(RecordingPhase::completed);
}

TEST_F(RecorderMenuTest, SourceLinesAndTheMicrophoneItem) {
    fixture.editSettings([](core::RecordingSettings& s) { s.sourceMode = SourceMode::selectedApplications; });
    EXPECT_FALSE(entry("pointer").has_value());
    EXPECT_EQ(entry("frontmost")->text, "Frontmost: None");
    EXPECT_EQ(entry("capturedApplication")->text, "Captured: None");
    EXPECT_FALSE(entry("capturedDisplay").has_value());

    fixture.editSettings([](core::RecordingSettings& s) {
        s.sourceMode = SourceMode::selectedApplicationsAndDisplays;
        // The next edit changes only the source mode, so this flag is still set when the session
        // starts and the microphone item is enabled there.
        s.capturesMicrophone = true;
    });
    EXPECT_EQ(entry("pointer")->text, "Pointer: Unknown");
    EXPECT_EQ(entry("source")->symbol, "rectangle.on.rectangle");

    fixture.editSettings([](core::RecordingSettings& s) { s.sourceMode = SourceMode::followMouse; });
    fixture.startSession(RecordingSessionMode::record, RecordingPhase::recording);
    // Both events carry the first display of the fixture, so the captured line and the content
    // line below name the same one.
    fixture.send({core::RecordingCoordinatorEvent::ActiveDisplayChanged{fixture.displays->list[0]}});
    fixture.send({core::RecordingCoordinatorEvent::ActiveContentChanged{
        core::ActiveCaptureContentState::capturingDisplay(fixture.displays->list[0].identity())}});
    EXPECT_EQ(entry("capturedDisplay")->text, "Captured: Studio Display");
    EXPECT_EQ(entry("content")->text, "Capturing Studio Display");
    EXPECT_EQ(entry("content")->symbol, "display");
    EXPECT_EQ(entry("captureLockLine")->text, "Following pointer \u00b7 Ctrl+Shift+9");
    EXPECT_EQ(entry("microphone")->text, "Mute Microphone");
    EXPECT_TRUE(entry("microphone")->enabled);
    menu->popup(QPoint(100, 100));
    test::processPendingEvents();
    EXPECT_TRUE(menu->grab().save(test::screenshotPath("tray-menu-recording")));
    menu->hide();
    menu->action("microphone")->trigger();
    // The new wording is read after pending events have run, not straight after the trigger.
    test::processPendingEvents();
    EXPECT_EQ(entry("microphone")->text, "Unmute Microphone");
}

TEST_F(RecorderMenuTest, PresentedErrorIsTheZentavoAlertAndOkClearsIt) {
    fixture.model->setPresentedError(std::string("The recordings folder could not be opened."));
    menu->popup(QPoint(10, 10));
    test::processPendingEvents();
    // ASSERT rather than EXPECT, because the lines below dereference the alert.
    ASSERT_NE(menu->alert(), nullptr);
    EXPECT_EQ(menu->alert()->windowTitle(), "Zentavo");
    EXPECT_EQ(menu->alert()->text(), "The recordings folder could not be opened.");
    menu->alert()->button(QMessageBox::Ok)->click();
    test::processPendingEvents();
    // Closing the alert must also clear the error in the model, not just hide the box.
    EXPECT_EQ(fixture.model->session().presentedError(), std::nullopt);
    menu->hide();
}

}  // namespace
}  // namespace zentavo::app
