/*
 * Checks the status header's texts, buttons and colours against the session phase, the session's
 * mode and the mode selected for the next one. The tests move the model through the fixture, by
 * phases, settings and coordinator events, and read the widgets by object name. Two modes are in
 * play after a session: the finished one still words the status, while Start follows the
 * selection. The last test counts show events to keep repeated refreshes from showing labels anew.
 */
#include "ZentavoApp/Surfaces/MainStatusHeader.h"
#include "ZentavoApp/Support/ModelFixture.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zentavo::app {
namespace {

using core::RecordingPhase;
using core::RecordingSessionMode;
using test::ModelFixture;

// The header is declared after the fixture and so destroyed before it, while the model it was
// built on still exists.
class MainStatusHeaderTest : public ::testing::Test {
protected:
    // The fixture is built with its defaults, which the first test relies on: it expects nothing
    // to stand in the way of a start.
    void SetUp() override {
        fixture.build();
        header = std::make_unique<MainStatusHeader>(*fixture.model, fixture.model->parts());
        header->resize(1000, 120);
        header->show();
    }
    // The surfaces' own widget classes carry no meta-object, so they are found as widgets.
    template <typename T = QWidget>
    T* child(const char* name) {
        return dynamic_cast<T*>(header->findChild<QWidget*>(QLatin1String(name)));
    }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    // Texts are shown by two kinds of widget, a label with a symbol and a plain QLabel, and the
    // first is tried first. The name must belong to one of them, because the second result is used
    // without a check.
    QString text(const char* name) {
        if (auto* label = child<surface::SymbolTextLabel>(name)) return label->text();
        return child<QLabel>(name)->text();
    }
    // The visible session buttons, left to right.
    std::vector<std::string> shownButtons() {
        // The result takes its order from this list and not from positions on the screen, so
        // expected values have to name the buttons in the same order.
        std::vector<std::string> names;
        for (const char* name : {"startButton", "pauseButton", "resumeButton", "progressRow", "captureLockButton", "stopButton"}) {
            if (child(name)->isVisible()) names.emplace_back(name);
        }
        return names;
    }

    ModelFixture fixture;
    std::unique_ptr<MainStatusHeader> header;
};

TEST_F(MainStatusHeaderTest, IdleFollowsTheSelectedModeForStartAndTheModeLabel) {
    // The streamed message is evaluated only if the assertion fails, and in that case there is a
    // reason to dereference. If a start is blocked here, the output says why.
    ASSERT_EQ(fixture.model->readiness().startDisabledReason(), std::nullopt)
        << *fixture.model->readiness().startDisabledReason();
    EXPECT_EQ(text("statusTitle"), "Ready");
    EXPECT_FALSE(child("elapsed")->isVisible());
    EXPECT_EQ(text("modeLabel"), "Local Recording");
    EXPECT_EQ(button("startButton")->text(), "Start Recording");
    EXPECT_EQ(shownButtons(), std::vector<std::string>{"startButton"});
    // The shortcut belongs to the start button itself, so it is subject to the button being
    // enabled.
    EXPECT_EQ(button("startButton")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    EXPECT_TRUE(button("startButton")->isEnabled());
    EXPECT_EQ(button("startButton")->toolTip(), "Start Recording");

    // Without a session, the selected mode changes the mode label, the start button and the audio
    // labels, but the status title stays "Ready".
    fixture.model->setSelectedSessionMode(RecordingSessionMode::liveShare);
    test::processPendingEvents();
    EXPECT_EQ(text("statusTitle"), "Ready");
    EXPECT_EQ(text("modeLabel"), "Live Share");
    EXPECT_EQ(child<surface::SymbolTextLabel>("modeLabel")->symbol(), "dot.radiowaves.left.and.right");
    EXPECT_EQ(button("startButton")->text(), "Start Live Share");
    // QColor::name gives the colour as "#rrggbb", the form in which it is looked for in the style
    // sheet.
    EXPECT_TRUE(button("startButton")->styleSheet().contains(surface::colour(surface::Tint::blue).name()));
    EXPECT_EQ(child<surface::StatusSymbolBadge>("statusBadge")->symbol(), "record.circle");
    EXPECT_EQ(child<surface::StatusSymbolBadge>("statusBadge")->colour(), surface::colour(surface::Tint::accent));
    // In Live Share one label for the meeting app's audio stands in for the system audio label.
    EXPECT_EQ(text("meetingAudioLabel"), "Meeting App Audio");
    EXPECT_FALSE(child("systemAudioLabel")->isVisible());
}

TEST_F(MainStatusHeaderTest, SessionButtonsFollowThePhase) {
    struct Case {
        RecordingPhase phase;
        std::vector<std::string> buttons;
        const char* title;
    };
    // Follow Mouse offers Capture Lock from recording to finalizing.
    const Case cases[] = {
        {RecordingPhase::preparing, {"stopButton"}, "Preparing Recording"},
        {RecordingPhase::recording, {"pauseButton", "captureLockButton", "stopButton"}, "Recording"},
        {RecordingPhase::paused, {"resumeButton", "captureLockButton", "stopButton"}, "Paused"},
        {RecordingPhase::switchingDisplay, {"captureLockButton", "stopButton"}, "Switching Display"},
        {RecordingPhase::stopping, {"progressRow", "captureLockButton"}, "Stopping"},
        {RecordingPhase::finalizing, {"progressRow", "captureLockButton"}, "Saving Recording"},
        {RecordingPhase::completed, {"startButton"}, "Saved"},
        {RecordingPhase::failed, {"startButton"}, "Recording Failed"},
    };
    // One session is carried through all the cases, so they are listed in the order a session
    // would pass through them. The last one goes from completed to failed without a new start.
    fixture.startSession(RecordingSessionMode::record, RecordingPhase::preparing);
    for (const auto& c : cases) {
        fixture.setPhase(c.phase);
        EXPECT_EQ(shownButtons(), c.buttons) << c.title;
        EXPECT_EQ(text("statusTitle"), c.title);
        // The elapsed time is compared with the model's own idea of an active session, so the
        // phases that count as active are not listed a second time here.
        EXPECT_EQ(child("elapsed")->isVisible(), fixture.model->session().isSessionActive()) << c.title;
        // The row shows progress while stopping and finalizing. Its accessible name is the title
        // with a suffix, for instance "Stopping in progress", so a screen reader says what is
        // being waited for.
        if (child("progressRow")->isVisible()) {
            EXPECT_EQ(child("progressRow")->accessibleName(), QString(c.title) + " in progress");
        }
    }
}

TEST_F(MainStatusHeaderTest, WordingFollowsTheSessionsMode) {
    struct Case {
        RecordingSessionMode mode;
        RecordingPhase phase;
        const char* button;
        const char* title;
    };
    // In the text of a Qt button a single ampersand marks the mnemonic key, so "Stop && Save" is
    // what appears as "Stop & Save".
    const Case cases[] = {
        {RecordingSessionMode::liveShare, RecordingPhase::recording, "pauseButton", "Pause Sharing"},
        {RecordingSessionMode::liveShare, RecordingPhase::recording, "stopButton", "End Live Share"},
        {RecordingSessionMode::recordAndLiveShare, RecordingPhase::paused, "resumeButton", "Resume Session"},
        {RecordingSessionMode::recordAndLiveShare, RecordingPhase::paused, "stopButton", "Stop && Save"},
        {RecordingSessionMode::record, RecordingPhase::recording, "pauseButton", "Pause Recording"},
    };
    // Each case starts a session of its own and completes it, so the next can start in another
    // mode from a finished session.
    for (const auto& c : cases) {
        fixture.startSession(c.mode, c.phase);
        EXPECT_EQ(button(c.button)->text(), c.title);
        fixture.setPhase(RecordingPhase::completed);
    }
    // A finished Live Share session keeps its wording while Start follows the selected mode.
    fixture.startSession(RecordingSessionMode::liveShare, RecordingPhase::recording);
    // The session shared live, but record is selected right after it. The two modes now differ,
    // which is what shows where each text comes from.
    fixture.setPhase(RecordingPhase::completed);
    fixture.model->setSelectedSessionMode(RecordingSessionMode::record);
    test::processPendingEvents();
    // The title is worded for the finished session, while the mode label's text already names the
    // selected mode and its symbol is still the live one.
    EXPECT_EQ(text("statusTitle"), "Sharing Ended");
    EXPECT_EQ(text("modeLabel"), "Local Recording");
    EXPECT_EQ(child<surface::SymbolTextLabel>("modeLabel")->symbol(), "dot.radiowaves.left.and.right");
    EXPECT_EQ(button("startButton")->text(), "Start Recording");
}

TEST_F(MainStatusHeaderTest, StartDisabledCarriesTheReason) {
    // Withdrawing the permission has no effect on the header until the environment is read again,
    // which the next line does.
    fixture.setScreenGranted(false);
    fixture.refreshEnvironment();
    test::processPendingEvents();
    EXPECT_FALSE(button("startButton")->isEnabled());
    // The reason takes the place of the usual tool tip, "Start Recording", so a user who finds the
    // button disabled can see what to do.
    EXPECT_EQ(button("startButton")->toolTip(), "Grant Screen Recording access before starting.");
}

TEST_F(MainStatusHeaderTest, SummaryAndThirdRowDuringASession) {
    // Before a session nothing is known about the pointer or the display, and the texts say so
    // instead of staying empty.
    EXPECT_EQ(text("pointerLine"), QString::fromUtf8("Pointer: detecting\u2026"));
    EXPECT_TRUE(child("pointerLine")->isVisible());
    EXPECT_EQ(text("displayLabel"), "No display captured");

    fixture.startSession(RecordingSessionMode::recordAndLiveShare, RecordingPhase::recording);
    // The microphone has to be both captured and muted for the label to read "Microphone Muted".
    // The relay is switched on here, yet its label reads "Off": the setting alone does not mean
    // that audio is being relayed.
    fixture.editSettings([](core::RecordingSettings& s) {
        s.liveAudioRelayEnabled = true;
        s.capturesMicrophone = true;
        s.microphoneMuted = true;
    });
    // The display's name comes from this event and not from the start of the session.
    fixture.send({core::RecordingCoordinatorEvent::ActiveDisplayChanged{fixture.displays->list[0]}});
    fixture.send({core::RecordingCoordinatorEvent::ActiveContentChanged{
        core::ActiveCaptureContentState::privacyScreen(core::PrivacyReason::excludedApplication)}});
    EXPECT_EQ(text("displayLabel"), "Studio Display");
    EXPECT_EQ(text("modeLabel"), "Record + Live");
    EXPECT_EQ(text("systemAudioLabel"), "System Audio");
    EXPECT_EQ(text("microphoneLabel"), "Microphone Muted");
    EXPECT_EQ(text("relayLabel"), "Discord Audio: Off");
    // The third row has room for one of two things: the pointer line outside a session, the
    // description of the captured content during one.
    EXPECT_FALSE(child("pointerLine")->isVisible());
    EXPECT_EQ(text("contentDescription"), QString::fromUtf8("Privacy Screen \u00b7 Excluded application active"));
    // Orange sets the privacy screen apart from ordinary content, so it is noticed that viewers
    // are not seeing the application.
    EXPECT_EQ(child<QLabel>("contentDescription")->palette().color(QPalette::WindowText), surface::colour(surface::Tint::orange));
    EXPECT_EQ(child<surface::SymbolTextLabel>("captureLockStatus")->text(), "Following pointer");
    // Capture Lock holds on to what is being captured. Behind the privacy screen there is nothing
    // permitted to hold, so the button stays visible but disabled, and its tool tip says what to
    // wait for.
    EXPECT_FALSE(button("captureLockButton")->isEnabled()) << "no permitted content to lock on";
    EXPECT_EQ(button("captureLockButton")->text(), "Lock Capture");
    EXPECT_EQ(button("captureLockButton")->toolTip(), "Wait until permitted content is actively being captured before locking.");
    test::saveScreenshot(*header, "main-status-header-recording");
}

// Counts the widgets shown anew.
class ShowCounter final : public QObject {
public:
    // Passes the event on to the base class, which does not consume it, so the labels behave as
    // they would without the counter. Calling show on a widget that is already visible sends no
    // such event and is not counted.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return QObject::eventFilter(watched, event);
    }
    // Never set back during the test, so the later expectations are running totals.
    int shows = 0;
};

// A refresh follows every change of the parts the header shows, many of them while a session
// starts. Showing a widget anew while the pointer is over the window costs a round trip to the
// X server (Qt asks where the pointer is, to send an enter event), so the summary row keeps
// its labels and only a label that was left out is shown again.
TEST_F(MainStatusHeaderTest, RefreshesKeepTheSummaryLabelsAndShowOnlyWhatWasLeftOut) {
    // The width matters: in a narrower header, labels could be left out for lack of room, and the
    // counts below would no longer depend on the mode alone.
    header->resize(1600, 120);  // every label fits
    test::processPendingEvents();
    // Direct children alone are the labels themselves; widgets inside them would raise the counts.
    // The list is kept for the comparison at the end.
    const auto labels = child("summaryRow")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ShowCounter counter;
    for (QWidget* label : labels) label->installEventFilter(&counter);
    // Nothing has changed in the model, so twenty refreshes must not show a single label again.
    for (int i = 0; i < 20; ++i) header->refresh();
    EXPECT_EQ(counter.shows, 0);

    // Live Share leaves out the audio labels and shows the meeting audio; back again, the two
    // audio labels are shown once more and nothing else.
    fixture.model->setSelectedSessionMode(RecordingSessionMode::liveShare);
    test::processPendingEvents();
    // Hiding the audio labels is not counted, so the meeting audio label accounts for the one.
    EXPECT_EQ(counter.shows, 1);
    fixture.model->setSelectedSessionMode(RecordingSessionMode::record);
    test::processPendingEvents();
    // The one from before and the two audio labels now shown again make three.
    EXPECT_EQ(counter.shows, 3);
    // The same pointers in the same order: the labels were hidden and shown, not replaced by new
    // ones.
    EXPECT_EQ(child("summaryRow")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly), labels);
}

}  // namespace
}  // namespace zentavo::app
