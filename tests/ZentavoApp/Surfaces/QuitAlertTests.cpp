#include "ZentavoApp/Shell/ZentavoApplication.h"
#include "ZentavoApp/Support/ModelFixture.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace zentavo::app {
namespace {

using core::RecordingSessionMode;
using test::ModelFixture;

// Quitting during a session asks first, and the question does not hold up its caller: the call
// returns with the alert shown, and the answer is taken when the alert finishes.
TEST(QuitAlert, AsksWithoutAnEventLoopInsideTheCallAndCancelKeepsTheSession) {
    ModelFixture fixture;
    fixture.build();
    fixture.startSession(RecordingSessionMode::record);
    ZentavoApplication application(*fixture.model);

    bool returned = false;
    bool ranInsideTheCall = false;
    // Runs on the next turn of any event loop: inside the call only if the call runs one.
    QTimer::singleShot(0, [&] {
        ranInsideTheCall = !returned;
        if (ranInsideTheCall) {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
    });
    application.requestQuit();
    returned = true;
    test::processPendingEvents();
    EXPECT_FALSE(ranInsideTheCall);

    QMessageBox* alert = application.quitAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text().toStdString(), "A recording is still in progress");
    // Asked again while it is shown: the same alert, not a second one.
    application.requestQuit();
    EXPECT_EQ(application.quitAlert(), alert);

    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* button : alert->buttons()) {
        if (alert->buttonRole(button) == QMessageBox::RejectRole) cancel = button;
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    test::processEventsUntil([&] { return application.quitAlert() == nullptr; }, 5000);
    EXPECT_EQ(application.quitAlert(), nullptr);
    EXPECT_EQ(fixture.coordinator->stops.load(), 0);
    EXPECT_TRUE(fixture.model->session().isSessionActive());
}

}  // namespace
}  // namespace zentavo::app
