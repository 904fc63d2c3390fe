#include "ZentavoApp/Shell/MainWindow.h"

#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Settings/SettingsPanel.h"
#include "ZentavoApp/Shell/MainWindowPresenter.h"
#include "ZentavoApp/Surfaces/MainControlView.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"

#include "Platform/System/UserDefaults.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

namespace zentavo::app {

namespace {
constexpr const char* frameDefaultsKey = MainWindow::frameAutosaveName;
}

MainWindow::MainWindow(AppModel& model, SoftwareUpdateController& softwareUpdates, QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Zentavo"));
    setObjectName(QStringLiteral("zentavo-main-window"));
    setMinimumSize(820, 720);
    resize(920, 790);
    QMenu* application = menuBar()->addMenu(QStringLiteral("Zentavo"));
    QAction* check = application->addAction(QStringLiteral("Check for Updates\u2026"));
    check->setEnabled(softwareUpdates.canCheckForUpdates());
    connect(check, &QAction::triggered, this, [&softwareUpdates] { softwareUpdates.checkForUpdates(); });
    content_ = new MainControlView(model, this);
    content_->setSettingsPanel(new SettingsPanel(model, softwareUpdates));
    contentArea_ = content_;
    setCentralWidget(contentArea_);
    restoreFrame();
}

void MainWindow::restoreFrame() {
    const auto saved = platform::UserDefaults::standard().value(frameDefaultsKey);
    if (!saved || !saved->is_object()) return;
    const auto number = [&](const char* key) {
        const auto found = saved->find(key);
        return found != saved->end() && found->is_number_integer() ? found->get<int>() : -1;
    };
    const QRect frame(number("x"), number("y"), number("width"), number("height"));
    if (frame.width() <= 0 || frame.height() <= 0) return;
    // A frame left on a screen that is gone is not restored.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame)) {
            setGeometry(QRect(frame.topLeft(), frame.size().expandedTo(minimumSize())));
            return;
        }
    }
}

void MainWindow::saveFrame() {
    if (!isVisible()) return;
    const QRect frame = geometry();
    platform::UserDefaults::standard().setValue(
        frameDefaultsKey, {{"x", frame.x()}, {"y", frame.y()}, {"width", frame.width()}, {"height", frame.height()}});
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    saveFrame();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    saveFrame();
}

MainWindow::~MainWindow() { MainWindowPresenter::shared().unregisterWindow(this); }

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the window leaves the process and its tray icon running.
    MainWindowPresenter::shared().unregisterWindow(this);
    event->accept();
}

}  // namespace zentavo::app
