/*
 * Builds the main window around the control view and settings panel, and carries its frame from
 * one window to the next through the user defaults. The frame is read once in the constructor and
 * written on hide and on close. Closing also signs the window off from the presenter, so that the
 * next show request opens a window.
 */
#include "ZentavoApp/Shell/MainWindow.h"

#include "Platform/System/UserDefaults.h"
#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Settings/SettingsPanel.h"
#include "ZentavoApp/Shell/MainWindowPresenter.h"
#include "ZentavoApp/Surfaces/MainControlView.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"

#include <QCloseEvent>
#include <QMenuBar>

namespace zentavo::app {

MainWindow::MainWindow(AppModel& commands, const ModelParts& parts, SoftwareUpdateController& softwareUpdates,
                       QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Zentavo"));
    setObjectName(QStringLiteral("zentavo-main-window"));
    setMinimumSize(820, 720);
    resize(920, 790);
    // Comes after the default size, so a first start without a saved frame keeps 920 by 790.
    if (const auto frame = platform::UserDefaults::standard().stringValue(frameAutosaveName)) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*frame)));
    }
    QMenu* application = menuBar()->addMenu(QStringLiteral("Zentavo"));
    QAction* check = application->addAction(QStringLiteral("Check for Updates\u2026"));
    // Read once, while the window is built; nothing here enables the item later.
    check->setEnabled(softwareUpdates.canCheckForUpdates());
    // The controller is captured by reference, so it must outlive this window.
    connect(check, &QAction::triggered, this, [&softwareUpdates] { softwareUpdates.checkForUpdates(); });
    content_ = new MainControlView(commands, parts, this);
    content_->setSettingsPanel(new SettingsPanel(commands, parts, softwareUpdates));
    contentArea_ = content_;
    setCentralWidget(contentArea_);
}

// After a close the window is already signed off and this call does nothing; it matters when the
// window is destroyed without one.
MainWindow::~MainWindow() { MainWindowPresenter::shared().unregisterWindow(this); }

void MainWindow::saveFrame() {
    // Qt's geometry is binary, so it is stored as Base64 text, which the constructor decodes.
    platform::UserDefaults::standard().setValue(frameAutosaveName, saveGeometry().toBase64().toStdString());
}

void MainWindow::hideEvent(QHideEvent* event) {
    saveFrame();
    QMainWindow::hideEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the window leaves the process and its tray icon running.
    saveFrame();
    MainWindowPresenter::shared().unregisterWindow(this);
    event->accept();
}

}  // namespace zentavo::app
