/*
 * Builds the main window's content over a model fixture and drives it as a user would, with
 * clicks, a key press and a combo box choice, then compares the widgets with the model. The tests
 * change the model or send coordinator events, let pending events run, and look widgets up by
 * object name. One LiveOutputWindowController is shared between the test and the model, so the
 * live window can be checked from both sides. The last test needs no model: it compares a label
 * that remembers its heights with a plain QLabel.
 */
#include "ZentavoApp/LiveOutput/LiveOutputWindowController.h"
#include "ZentavoApp/Support/ModelFixture.h"
#include "ZentavoApp/Shell/TrayController.h"
#include "ZentavoApp/Surfaces/MainControlView.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zentavo::app {
namespace {

using core::PermissionStatus;
using core::RecordingPhase;
using core::RecordingSessionMode;
using test::ModelFixture;

// The member order matters, because members are destroyed in reverse: the view goes first, while
// the model it was built on still exists, then the fixture, and last the test's own share of the
// live window controller.
class MainControlViewTest : public ::testing::Test {
protected:
    // Has to run before child, shownParts or refresh are of use, since the view is null until
    // then. A test that must store something before the model is made repeats these steps by hand
    // instead.
    void build(bool screenGranted = true) {
        fixture = std::make_unique<ModelFixture>(screenGranted);
        AppModelCollaborators extra;
        // The model gets the same controller the test holds, so a click in the view can be checked
        // on the window itself.
        extra.liveOutputController = live;
        fixture->build(std::move(extra));
        view = std::make_unique<MainControlView>(*fixture->model, fixture->model->parts());
        view->resize(920, 790);
        view->show();
        // Showing a widget queues layout and other events; running them here lets the tests read
        // settled visibility and geometry.
        test::processPendingEvents();
    }
    template <typename T = QWidget>
    T* child(const char* name) {
        // Gives null both when no widget has the name and when the widget found is of another
        // type. The lookup goes through QWidget, and the cast then decides by the real C++ type.
        return dynamic_cast<T*>(view->findChild<QWidget*>(QLatin1String(name)));
    }
    // The visible parts of the content, top to bottom.
    std::vector<std::string> shownParts() {
        std::vector<std::string> parts;
        for (int i = 0; i < view->layout()->count(); ++i) {
            // A layout item that is a spacer or a nested layout has no widget, hence the null
            // check below. isVisible also depends on the parents, so this list would be empty if
            // the view itself had not been shown.
            QWidget* widget = view->layout()->itemAt(i)->widget();
            if (widget != nullptr && widget->isVisible()) parts.push_back(widget->objectName().toStdString());
        }
        return parts;
    }
    // Called after a change to the model or a click, before the widgets are read, so that updates
    // waiting in the event queue have been applied.
    void refresh() {
        test::processPendingEvents();
    }

    // Made before any model, with the fixture object, so that a test can hand it over as a
    // collaborator and still ask it about its window afterwards.
    std::shared_ptr<LiveOutputWindowController> live = std::make_shared<LiveOutputWindowController>();
    std::unique_ptr<ModelFixture> fixture;
    std::unique_ptr<MainControlView> view;
};

TEST_F(MainControlViewTest, PartsAppearInOrderWhileTheyAreNeeded) {
    build();
    // The minimum lies below the 920 by 790 that build asks for, so the resize there is not cut
    // short by it.
    EXPECT_EQ(view->minimumSize(), QSize(820, 720));
    EXPECT_EQ(shownParts(), (std::vector<std::string>{"mainStatusHeader", "sessionModePickerHolder", "firstRunViewHolder",
                                                      "divider", "settingsPanel"}));
    EXPECT_TRUE(test::saveScreenshot(*view, "main-window-idle-first-run"));

    // The first run is still open here, which shows that the banner comes after the first-run part
    // and before the divider rather than replacing anything.
    fixture->model->setPresentedError(std::string("The output folder is not writable."));
    refresh();
    EXPECT_EQ(shownParts(), (std::vector<std::string>{"mainStatusHeader", "sessionModePickerHolder", "firstRunViewHolder",
                                                      "errorBannerHolder", "divider", "settingsPanel"}));
    EXPECT_EQ(child<QLabel>("errorMessage")->text(), "The output folder is not writable.");
    EXPECT_TRUE(child<QLabel>("errorMessage")->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(child("errorBannerHolder")->layout()->contentsMargins().bottom(), 10);
    // Dismissing has to clear the error in the model and not just hide the banner; otherwise the
    // next refresh would bring the same message back. Both sides are checked below.
    child<QPushButton>("dismissButton")->click();
    refresh();
    EXPECT_EQ(fixture->model->session().presentedError(), std::nullopt);
    EXPECT_FALSE(child("errorBannerHolder")->isVisible());

    // Completing the first run takes out that one part, and the others keep their order.
    fixture->model->setFirstRunCompleted(true);
    refresh();
    EXPECT_EQ(shownParts(), (std::vector<std::string>{"mainStatusHeader", "sessionModePickerHolder", "divider", "settingsPanel"}));
}

// Stored settings that could not be read were reset at launch: the window says so, with what
// was recovered and where the copy is, until the user dismisses it; the tray's tool tip too.
TEST_F(MainControlViewTest, AResetOfTheStoredSettingsIsShownUntilDismissed) {
    // The steps of build are repeated here because the damaged data must be in the defaults before
    // the model is made: the stored settings are read at that point, and the notice comes from
    // that reading.
    fixture = std::make_unique<ModelFixture>();
    // The copy lies beside the defaults file and is named after the settings key with
    // ".unreadable.json" added. The same path must appear in the notice and in the tool tip.
    const std::filesystem::path copy =
        fixture->defaults->file().parent_path() / (std::string(core::RecordingSettingsStore::standardKey) + ".unreadable.json");
    // Clears a copy left by an earlier run; a file that does not exist is no error for this call.
    std::filesystem::remove(copy);
    // This is well-formed JSON with one bad value, a word as the frame rate, next to a usable list
    // of protected applications. It tells the two outcomes apart: the settings as a whole are
    // reset, while the list is kept.
    const std::string damaged = R"({"protectedApplicationIDs":["bundle:com.example.bank"],"frameRate":"fast"})";
    fixture->defaults->setData(std::string(core::RecordingSettingsStore::standardKey),
                               std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
    AppModelCollaborators extra;
    extra.liveOutputController = live;
    fixture->build(std::move(extra));
    view = std::make_unique<MainControlView>(*fixture->model, fixture->model->parts());
    view->resize(920, 790);
    view->show();
    test::processPendingEvents();

    const AppModel& model = *fixture->model;
    // Losing this list in a reset would leave an application the user had protected open to
    // capture, so it is expected to survive the bad frame rate beside it.
    EXPECT_EQ(model.sources().settings().protectedApplicationIDs, (std::set<std::string>{"bundle:com.example.bank"}));
    // An assertion rather than an expectation, because the next check dereferences the notice.
    ASSERT_TRUE(model.output().settingsResetNotice().has_value());
    EXPECT_EQ(*model.output().settingsResetNotice(),
              "The stored recording settings could not be read and were reset to the defaults. The list of protected "
              "applications was recovered. A copy of what could not be read is kept at " + copy.string() + ".");
    EXPECT_EQ(shownParts(), (std::vector<std::string>{"mainStatusHeader", "sessionModePickerHolder", "firstRunViewHolder",
                                                      "settingsResetNoticeHolder", "divider", "settingsPanel"}));
    // The label and the button are looked up inside this widget because the error banner uses the
    // same object names, errorMessage and dismissButton. A search from the whole view could find
    // the banner's instead.
    auto* notice = child("settingsResetNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("errorMessage"))->text().toStdString(),
              *model.output().settingsResetNotice());
    // The tool tip is worked out by a static function from the session and output parts, so the
    // check needs no tray icon.
    EXPECT_TRUE(
        TrayController::toolTip(model.session(), model.output()).contains(QString::fromStdString(copy.string())));
    EXPECT_TRUE(test::saveScreenshot(*view, "main-window-settings-reset-notice"));

    // Other messages come and go beside it; it stays until its own dismissal.
    fixture->model->setPresentedError(std::string("The output folder is not writable."));
    // The banner is given the chance to appear before it is cleared, so the notice is tested
    // against both the arrival and the departure of another message.
    refresh();
    fixture->model->setPresentedError(std::nullopt);
    refresh();
    EXPECT_TRUE(child("settingsResetNoticeHolder")->isVisible());
    notice->findChild<QPushButton*>(QStringLiteral("dismissButton"))->click();
    refresh();
    // The notice is gone from the model itself, and the view and the tool tip, which both draw on
    // it, lose it together.
    EXPECT_EQ(model.output().settingsResetNotice(), std::nullopt);
    EXPECT_FALSE(child("settingsResetNoticeHolder")->isVisible());
    EXPECT_FALSE(TrayController::toolTip(model.session(), model.output()).contains(QStringLiteral("reset")));
    std::filesystem::remove(copy);
}

TEST_F(MainControlViewTest, PickerFollowsAndSetsTheSelectedModeAndLocksDuringASession) {
    build();
    // The pointer is kept for the whole test, across mode changes and a session, so the picker
    // must keep its buttons and update them in place.
    auto* liveShare = child<QPushButton>("modeLiveShare");
    EXPECT_TRUE(child<QPushButton>("modeRecord")->isChecked());
    // The three reasons for offering the button are all absent here. The rest of the test brings
    // them in one after another: a live mode selected, a session that shares live, and a window
    // that is showing.
    EXPECT_FALSE(child("liveWindowButton")->isVisible()) << "record mode, no live session, window hidden";
    EXPECT_EQ(child<QLabel>("modeExplanation")->text(),
              QString::fromUtf8("Save the existing local MP4. Zentavo's recording workflow and audio settings are unchanged."));
    liveShare->click();
    refresh();
    EXPECT_EQ(fixture->model->session().selectedSessionMode(), RecordingSessionMode::liveShare);
    auto* liveButton = child<QPushButton>("liveWindowButton");
    EXPECT_TRUE(liveButton->isVisible());
    EXPECT_EQ(liveButton->text(), "Show Live Window");
    EXPECT_EQ(liveButton->toolTip(), "Show or hide the window selected in your meeting app.");
    // The click goes through the view and the model to the shared controller, and the button's
    // text then names the opposite action.
    liveButton->click();
    refresh();
    EXPECT_TRUE(live->window().isVisible());
    EXPECT_EQ(liveButton->text(), "Hide Live Window");

    // While the session runs, neither the mode nor the shared window may change: switching would
    // not match what is being captured, and hiding would take away the window others are watching.
    fixture->startSession(RecordingSessionMode::liveShare, RecordingPhase::recording);
    EXPECT_FALSE(liveShare->isEnabled());
    EXPECT_FALSE(liveButton->isEnabled());
    EXPECT_EQ(liveButton->toolTip(), "The shared window stays visible until live sharing ends.");
    EXPECT_TRUE(test::saveScreenshot(*view, "main-window-recording"));

    // After the session the live window can be hidden again, once the controller is not live.
    fixture->setPhase(RecordingPhase::completed);
    // With record selected again, the selected mode no longer accounts for the button. It stays
    // because of the session that has just ended.
    fixture->model->setSelectedSessionMode(RecordingSessionMode::record);
    refresh();
    EXPECT_TRUE(liveButton->isVisible()) << "the last session shared live";
    EXPECT_TRUE(liveButton->isEnabled());
    EXPECT_FALSE(live->isLive()) << "the end of the session ended the live epoch";
    // A controller that still reports live keeps its window.
    test::runNow(live->beginSession(99));
    // The model's session is over, so the button is enabled and the click arrives. It is the
    // controller's own live state that keeps the window open.
    liveButton->click();
    refresh();
    EXPECT_TRUE(live->window().isVisible()) << "a live controller keeps its window";
    // Once the controller has presented the end it is no longer live, and the same click that had
    // no effect above now hides the window.
    test::runNow(live->presentEnded());
    liveButton->click();
    refresh();
    EXPECT_FALSE(live->window().isVisible());
    // The model's record of the window must follow the real window, or the button would offer the
    // wrong action next time.
    EXPECT_FALSE(fixture->model->liveShare().isLiveOutputWindowVisible());
}

TEST_F(MainControlViewTest, CtrlReturnStartsASessionOfTheSelectedMode) {
    build();
    fixture->model->setSelectedSessionMode(RecordingSessionMode::recordAndLiveShare);
    // Qt matches a window shortcut against the active window. activateWindow is a request to the
    // window system that may not be granted at once, so the next line also sets the active window
    // within Qt.
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    // The start reaches the coordinator asynchronously, so the test runs events until one start is
    // counted instead of checking straight after the key press. The mode it was given is read only
    // after that.
    ASSERT_TRUE(test::processEventsUntil([&] { return fixture->coordinator->starts == 1; }));
    EXPECT_EQ(fixture->coordinator->lastMode, RecordingSessionMode::recordAndLiveShare);
}

TEST_F(MainControlViewTest, PickerIsLockedAsSoonAsAStartBegins) {
    build();
    // No events are run by the test between this call and the checks on the picker. That keeps it
    // in the short span where a start has begun but the phase is still idle.
    fixture->model->startSession();
    // Before the phase leaves idle: the start is under way.
    ASSERT_TRUE(fixture->model->session().isStartingSession());
    EXPECT_EQ(fixture->model->session().recordingState().phase, RecordingPhase::idle);
    // A lock that followed the phase alone would still leave the picker open here, and the mode
    // could change under a start that had already been given one.
    EXPECT_FALSE(child<QPushButton>("modeRecord")->isEnabled());
    // Runs what the start has queued while the model and the view still exist.
    refresh();
}

TEST_F(MainControlViewTest, FirstRunPermissionRowsAndCompletion) {
    // The screen permission is withheld from the outset, so the first-run part opens in its
    // blocked state.
    build(false);
    auto* screen = child("screenRecordingSummary");
    auto* microphone = child("microphoneSummary");
    ASSERT_NE(screen, nullptr);
    // Both summaries contain children named "status" and "action", so these helpers search within
    // one summary rather than in the whole view.
    const auto statusText = [](QWidget* summary) {
        return dynamic_cast<surface::SymbolTextLabel*>(summary->findChild<QWidget*>("status"))->text();
    };
    const auto action = [](QWidget* summary) { return summary->findChild<QPushButton*>("action"); };
    EXPECT_EQ(statusText(screen), "Screen Recording: Not Granted");
    EXPECT_EQ(action(screen)->text(), "Request Permission");
    EXPECT_TRUE(action(screen)->isEnabled());
    EXPECT_EQ(screen->toolTip(), "Request Screen Recording access to begin recording.");
    EXPECT_FALSE(child<QPushButton>("startUsingButton")->isEnabled());

    // The microphone's request waits for the screen permission.
    const auto micStatus = fixture->model->environment().permissions().microphone;
    // The microphone's status is not set by this test. A request button is expected only if the
    // permission has not been decided yet, so the check is made for that case alone.
    if (micStatus == PermissionStatus::notDetermined) {
        EXPECT_EQ(action(microphone)->text(), "Request Permission");
        EXPECT_FALSE(action(microphone)->isEnabled());
    }

    // Granting changes what the permission check will answer; the model learns of it when the
    // environment is read again on the next line.
    fixture->setScreenGranted(true);
    fixture->refreshEnvironment();
    refresh();
    EXPECT_EQ(statusText(screen), "Screen Recording: Granted");
    EXPECT_EQ(action(screen)->text(), "Open Settings");
    // Other conditions than the screen permission may still hold back the first run, so the button
    // is compared with the model's verdict instead of being expected to be enabled.
    EXPECT_EQ(fixture->model->readiness().canCompleteFirstRun(), child<QPushButton>("startUsingButton")->isEnabled());
    if (fixture->model->readiness().canCompleteFirstRun()) {
        child<QPushButton>("startUsingButton")->click();
        refresh();
        EXPECT_TRUE(fixture->model->environment().firstRunCompleted());
        // The completion is also written to the defaults, so it outlasts this model.
        EXPECT_EQ(fixture->defaults->boolValue("Zentavo.FirstRunCompleted.v2"), true);
        EXPECT_FALSE(child("firstRunViewHolder")->isVisible());
    }
}

TEST_F(MainControlViewTest, RecoveryAsksForAReplacementDisplay) {
    build();
    // Takes the first-run part out of the window, so the list of parts below is about the recovery
    // alone.
    fixture->model->setFirstRunCompleted(true);
    fixture->startSession(RecordingSessionMode::record, RecordingPhase::recording);
    // The displays stand side by side: the second starts at 1920 and is 1280 wide, so the third
    // starts at 1920 + 1280 = 3200. Their IDs, 1 to 3, are what the selection is checked by.
    const auto lost = test::display(1, "Studio Display");
    const auto side = test::display(2, "Side Display", 1920, 1280);
    const auto third = test::display(3, "Projector", 3200, 1280);
    // The event names the lost display and the two that could replace it. The lost one is not
    // among the candidates, so the picker has two entries.
    fixture->send({core::RecordingCoordinatorEvent::FixedDisplayRecoveryRequired{lost, std::nullopt, {side, third}}});
    fixture->setPhase(RecordingPhase::paused);
    EXPECT_EQ(shownParts(), (std::vector<std::string>{"mainStatusHeader", "sessionModePickerHolder",
                                                      "fixedDisplayRecoveryViewHolder", "divider", "settingsPanel"}));
    auto* picker = child<QComboBox>("replacementDisplay");
    // Stops here if the count is wrong, because the checks below read entries by index.
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), "Side Display");
    EXPECT_EQ(picker->itemText(picker->currentIndex()), "Side Display") << "the model's initial choice";
    EXPECT_TRUE(child("continueRecordingButton")->isEnabled());
    EXPECT_FALSE(child("resumeButton")->isVisible()) << "no resume while a recovery is pending";
    EXPECT_TRUE(child("stopButton")->isVisible());

    // Index 1 is the second candidate, the projector, whose display ID is 3. The model must store
    // that ID and not the position in the list.
    picker->setCurrentIndex(1);
    refresh();
    EXPECT_EQ(fixture->model->session().fixedDisplayRecovery()->selectedDisplayID, 3u);

    // A second event with no candidates replaces the first: there is nothing to pick from, so the
    // picker gives way to a request to connect a display.
    fixture->send({core::RecordingCoordinatorEvent::FixedDisplayRecoveryRequired{lost, std::nullopt, {}}});
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(child("connectDisplay")->isVisible());
    EXPECT_EQ(child<QLabel>("connectDisplay")->text(), "Connect a display to continue");
}

// The wrapped label keeps the heights it worked out: each must still be the one a plain wrapped
// label gives after anything its height depends on changes.
TEST(WrappingLabelTest, HeightsFollowTheTextFontAndMargins) {
    // The plain label serves as the reference. Comparing against it avoids fixed pixel heights,
    // which would depend on the fonts of the machine.
    surface::WrappingLabel cached;
    QLabel plain;
    plain.setWordWrap(true);
    struct Change {
        const char* what;
        std::function<void(QLabel&)> apply;
    };
    QFont large = cached.font();
    large.setPointSizeF(large.pointSizeF() * 2);
    // The changes build on one another, so their order counts: the second repeats the text set by
    // the first three times, and the font, margins and indent then apply to that longer text.
    const std::vector<Change> changes = {
        {"text", [](QLabel& l) { l.setText(QStringLiteral("Recording is paused to avoid silently capturing another display.")); }},
        {"longer text", [](QLabel& l) { l.setText(l.text().repeated(3)); }},
        {"font", [&](QLabel& l) { l.setFont(large); }},
        {"margin", [](QLabel& l) { l.setMargin(9); }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(30, 0, 30, 0); }},
        {"indent", [](QLabel& l) { l.setIndent(40); }},
        {"rich text", [](QLabel& l) {
             // The format is set before the text, so the label goes through a change of format
             // with its old text as well as a change of text.
             l.setTextFormat(Qt::RichText);
             l.setText(QStringLiteral("<h1>Paused</h1>") + l.text());
         }},
        {"empty", [](QLabel& l) { l.setText({}); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(cached);
        change.apply(plain);
        // Repeated widths make the label answer from what it has kept as well as work out new
        // heights. 120 comes first and last, so the first question after a change is the one
        // answered just before it, where a height left over from the old state would show.
        for (const int width : {120, 300, 120, 640, 300, 120}) {
            EXPECT_EQ(cached.heightForWidth(width), plain.heightForWidth(width)) << "width " << width;
        }
    }
}

}  // namespace
}  // namespace zentavo::app
