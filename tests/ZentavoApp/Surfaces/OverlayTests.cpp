/*
 * Checks the small floating panel with the session controls: where it is placed, what its source
 * line says, and how its buttons follow the session. Placement and texts are plain functions of
 * their inputs and are tested with tables of values. The other tests go through a controller that
 * makes the panel on its first show and keeps it afterwards, so a show has to come before any
 * lookup of a child widget.
 */
#include "ZentavoApp/Overlay/RecordingOverlayView.h"
#include "ZentavoApp/Support/ModelFixture.h"
#include "ZentavoApp/Surfaces/SurfaceTexts.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

namespace zentavo::app {
namespace {

using core::RecordingPhase;
using core::RecordingSessionMode;
using core::SourceMode;
using test::ModelFixture;

// The horizontal place is the area's left edge plus half the spare width: (1512 - 600) / 2 = 456,
// and on the second display 1920 + (1280 - 600) / 2 = 2260. The vertical one is the area's top
// plus 24, so 32 + 24 = 56 there.
TEST(OverlayPanelGeometryTest, TopCentreOfTheAvailableArea) {
    // 24 below the top of the area, centred: a 600 by 78 panel on a 1512 by 944 area.
    EXPECT_EQ(OverlayPanelController::origin(QRect(0, 0, 1512, 944), QSize(600, 78)), QPoint(456, 24));
    // A second display to the right whose area starts below a top panel.
    EXPECT_EQ(OverlayPanelController::origin(QRect(1920, 32, 1280, 992), QSize(600, 78)), QPoint(2260, 56));
}

// The panel never covers the main window's own session controls (its status header with Pause
// and Lock): when they lie under the top centre it goes to the bottom centre instead.
TEST(OverlayPanelGeometryTest, KeepsClearOfTheMainWindowsSessionControls) {
    // At the top the panel covers x from 660 to 1259 and y from 24 to 101, both ends included. At
    // the bottom it starts at 1080 - 24 - 78 = 978.
    const QRect area(0, 0, 1920, 1080);
    const QSize panel(600, 78);
    struct Case {
        const char* name;
        std::optional<QRect> controls;
        QPoint expected;
    };
    // Two cases sit on the edge of the rule. Controls that begin at x 1260 are just clear of the
    // panel's last column, 1259; controls that begin at (1259, 101) share that single corner pixel
    // with it, and that is enough to move the panel.
    const Case cases[] = {
        {"no main window", std::nullopt, QPoint(660, 24)},
        {"controls away from the top centre", QRect(0, 300, 920, 160), QPoint(660, 24)},
        {"controls just beside it", QRect(1260, 0, 400, 160), QPoint(660, 24)},
        {"controls under the top centre", QRect(500, 0, 920, 160), QPoint(660, 978)},
        {"controls touching the panel's corner", QRect(1259, 101, 200, 100), QPoint(660, 978)},
        // Nowhere at the centre is clear of them: the panel keeps its usual place.
        {"controls from top to bottom", QRect(500, 0, 920, 1080), QPoint(660, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OverlayPanelController::origin(area, panel, c.controls), c.expected);
    }
    // On a display whose area starts below a top panel, the bottom place keeps its 24 too.
    EXPECT_EQ(OverlayPanelController::origin(QRect(1920, 32, 1280, 992), panel, QRect(2000, 32, 900, 150)),
              QPoint(2260, 922));
}

TEST(OverlaySourceDetailTest, Lines) {
    using surface::SourceDetailInputs;
    // One string serves as both arguments, so the name expected in a line is the one given here.
    const auto app = [](const char* name) { return test::application(name, name); };
    // A null help means that the help text is the same as the detail line.
    struct Case {
        SourceDetailInputs inputs;
        const char* detail;
        const char* help;
    };
    // The inputs are positional: the source mode, the frontmost application and whether it is
    // among the captured ones, the captured application, the pointer's display, the captured
    // display, the lock status and the hint for the lock button. An application that is not
    // included is not named, so Mail with false reads "Excluded app".
    const Case cases[] = {
        {{SourceMode::selectedWindow, {}, false, {}, {}, {}, {}, {}}, "Captured: None", "Captured: None"},
        {{SourceMode::selectedApplications, app("Mail"), false, {}, {}, {}, {}, {}},
         "Frontmost: Excluded app \u00b7 Captured: None", nullptr},
        {{SourceMode::selectedApplicationsAndDisplays, app("Mail"), true, app("Mail"), {}, {}, {}, {}},
         "Frontmost: Mail \u00b7 Captured: Mail", nullptr},
        {{SourceMode::selectedApplications, {}, false, {}, {}, {}, {}, {}}, "Frontmost: None \u00b7 Captured: None", nullptr},
        {{SourceMode::followMouse, {}, false, {}, {}, test::display(1, "Left"), {}, {}},
         "Pointer: Unknown \u00b7 Captured: Left", nullptr},
        {{SourceMode::followMouse, {}, false, {}, test::display(2, "Right"), test::display(1, "Left"), std::string("Following pointer"),
          std::string("Lock to Current Screen (Ctrl+Shift+9)")},
         "Following pointer \u00b7 Pointer: Right \u00b7 Captured: Left",
         "Following pointer \u00b7 Pointer: Right \u00b7 Captured: Left. Lock to Current Screen (Ctrl+Shift+9)."},
        {{SourceMode::fixedDisplay, {}, false, {}, {}, test::display(1, "Left"), {}, {}}, "Captured: Left", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(surface::overlaySourceDetail(c.inputs), c.detail);
        // When there is a hint, the help is the detail line, a full stop, the hint and another
        // full stop, as in the Follow Mouse case with the shortcut.
        EXPECT_EQ(surface::overlaySourceDetailHelp(c.inputs), c.help ? c.help : c.detail);
    }
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.build(); }
    // Made on first use, from the model and the defaults of the fixture, and the same one is
    // returned from then on. A test that takes the model away must therefore call this beforehand.
    OverlayPanelController& controller() {
        if (!overlay) overlay = makeOverlayPanelController(*fixture.model, fixture.defaults.get());
        return *overlay;
    }
    template <typename T = QWidget>
    T* child(const char* name) {
        // The panel does not exist until the controller has shown it once, so show must come
        // before this.
        return dynamic_cast<T*>(controller().panel()->findChild<QWidget*>(QLatin1String(name)));
    }

    ModelFixture fixture;
    std::shared_ptr<OverlayPanelController> overlay;
};

TEST_F(OverlayTest, PanelIsMadeOnFirstShowWithTheStoredSharingTypeAndPlacedOnTheActiveDisplay) {
    // The sharing type is set while there is no panel yet. The controller has to remember it and
    // apply it when the panel is made, which is checked below on the panel's property.
    controller().setSharingType(WindowSharingType::none);
    EXPECT_EQ(controller().panel(), nullptr);
    fixture.startSession(RecordingSessionMode::record, RecordingPhase::recording);
    // The offscreen platform has one screen; the active display is the one covering it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The bounds are then set to the full size of the screen, so that the display in the model and
    // the screen known to Qt describe the same area.
    auto shown = test::display(1, "Main", 0, screen->geometry().width());
    shown.topLeftOriginBounds = core::Rect(0, 0, screen->geometry().width(), screen->geometry().height());
    // The active display has to be known before the show, because that is when the panel is
    // placed.
    fixture.send({core::RecordingCoordinatorEvent::ActiveDisplayChanged{shown}});
    controller().show();
    ASSERT_NE(controller().panel(), nullptr);
    auto& panel = *controller().panel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowTitle(), "Zentavo Session Controls");
    EXPECT_EQ(panel.size(), QSize(600, 78));
    EXPECT_EQ(panel.property("sharingType").toInt(), static_cast<int>(WindowSharingType::none));
    // The panel floats over the application being recorded. Not accepting focus, and being shown
    // without activation, leave the keyboard with that application.
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    // The expected place is worked out from the available area, which leaves out system panels,
    // and without any controls to avoid, since the test opens no main window.
    EXPECT_EQ(panel.pos(), OverlayPanelController::origin(screen->availableGeometry(), QSize(600, 78)));
    test::processPendingEvents();
    EXPECT_TRUE(panel.grab().save(test::screenshotPath("overlay-recording")));

    // An unplugged display leaves the panel where it is.
    panel.move(10, 10);
    // No screen lies at x 5000, so there is nowhere to move to. The panel was put at (10, 10) just
    // before, a place it would not choose itself, so staying there shows that it was not moved.
    auto unplugged = test::display(9, "Gone", 5000);
    unplugged.topLeftOriginBounds = core::Rect(5000, 0, 1920, 1080);
    controller().moveToDisplay(unplugged);
    EXPECT_EQ(panel.pos(), QPoint(10, 10));

    controller().hide();
    EXPECT_FALSE(panel.isVisible());
    controller().show();
    // The addresses are compared, so hiding must keep the panel alive, along with the reference
    // taken above.
    EXPECT_EQ(controller().panel(), &panel) << "the same panel serves the next show";
}

TEST_F(OverlayTest, ShowAfterTheModelIsGoneMakesNoPanel) {
    // The controller is made while the model still exists, and the reference is used after it is
    // gone. A show must then notice the loss and do nothing, instead of reaching for the destroyed
    // model.
    auto& made = controller();
    fixture.model.reset();
    made.show();
    EXPECT_EQ(made.panel(), nullptr);
}

TEST_F(OverlayTest, ControlsFollowThePhaseAndMode) {
    fixture.startSession(RecordingSessionMode::liveShare, RecordingPhase::recording);
    // The panel stays visible through the rest of this test, so the later checks are about updates
    // to a showing panel and not about what a new show would set.
    controller().show();
    EXPECT_EQ(child<QLabel>("statusTitle")->text(), "Live Sharing");
    EXPECT_EQ(child<surface::Dot>("statusDot")->colour(), surface::colour(surface::Tint::red));
    EXPECT_FALSE(child("microphoneButton")->isEnabled()) << "Live Share leaves the microphone to the meeting app";
    EXPECT_EQ(child("pauseResumeButton")->accessibleName(), "Pause Sharing");
    EXPECT_EQ(child("stopButton")->accessibleName(), "End Live Share");
    EXPECT_TRUE(child("captureLockButton")->isVisible());
    EXPECT_EQ(child<QToolButton>("captureLockButton")->text(), "Lock");

    // The symbol and the accessible name both turn to the action the button now offers, resuming,
    // and not to the state the session is in.
    fixture.setPhase(RecordingPhase::paused);
    EXPECT_EQ(child<surface::Dot>("statusDot")->colour(), surface::colour(surface::Tint::orange));
    EXPECT_EQ(child("pauseResumeButton")->property("symbol").toString(), "play.fill");
    EXPECT_EQ(child("pauseResumeButton")->accessibleName(), "Resume Sharing");
    EXPECT_TRUE(child("pauseResumeButton")->isEnabled());
    // Ends the first session so that the next can start in another mode.
    fixture.setPhase(RecordingPhase::completed);

    fixture.startSession(RecordingSessionMode::recordAndLiveShare, RecordingPhase::recording);
    // The settings are changed while the session runs. The fixed display takes away the lock
    // button, and the muted microphone turns its button into one for unmuting.
    fixture.editSettings([](core::RecordingSettings& s) {
        s.capturesMicrophone = true;
        s.microphoneMuted = true;
        s.sourceMode = SourceMode::fixedDisplay;
    });
    EXPECT_TRUE(child("microphoneButton")->isEnabled());
    EXPECT_EQ(child("microphoneButton")->accessibleName(), "Unmute Microphone");
    EXPECT_EQ(child("microphoneButton")->property("symbol").toString(), "mic.slash.fill");
    // An accessible name is read out as it stands, so the ampersand is single here and not doubled
    // as in the text of a button.
    EXPECT_EQ(child("stopButton")->accessibleName(), "Stop & Save");
    EXPECT_FALSE(child("captureLockButton")->isVisible()) << "no Capture Lock for a fixed display";
    // No event in this test has reported a captured display, so the line has none to name.
    EXPECT_EQ(child<QLabel>("sourceDetail")->text(), "Captured: None");
    EXPECT_EQ(child("sourceBadge")->toolTip(), "Fixed Display");
}

// Changes made while the panel is hidden (between sessions) show when it comes back.
TEST_F(OverlayTest, AHiddenPanelShowsWhatChangedMeanwhileWhenItComesBack) {
    fixture.startSession(RecordingSessionMode::record, RecordingPhase::recording);
    controller().show();
    // Read before anything changes, so the slashed symbol expected later cannot have been there
    // from the start.
    EXPECT_EQ(child("microphoneButton")->property("symbol").toString(), "mic.fill");
    fixture.setPhase(RecordingPhase::completed);
    controller().hide();

    // The panel is hidden at this point. The microphone, the phase and the mode all change before
    // it is seen again.
    fixture.editSettings([](core::RecordingSettings& s) {
        s.capturesMicrophone = true;
        s.microphoneMuted = true;
    });
    fixture.startSession(RecordingSessionMode::recordAndLiveShare, RecordingPhase::paused);
    // This show brings back the panel made earlier, so its contents must be brought up to date
    // with the model as part of coming back.
    controller().show();
    EXPECT_EQ(child("microphoneButton")->property("symbol").toString(), "mic.slash.fill");
    EXPECT_EQ(child("pauseResumeButton")->property("symbol").toString(), "play.fill");
    EXPECT_EQ(child<surface::Dot>("statusDot")->colour(), surface::colour(surface::Tint::orange));
    // The first session was a plain recording, so this wording shows that the mode was taken over
    // along with the phase and the microphone.
    EXPECT_EQ(child("stopButton")->accessibleName(), "Stop & Save");
}

}  // namespace
}  // namespace zentavo::app
