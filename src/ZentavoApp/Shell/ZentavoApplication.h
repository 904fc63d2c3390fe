#pragma once

#include "ZentavoApp/Shell/MainWindow.h"
#include "ZentavoApp/Shell/TrayController.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <memory>

namespace zentavo::app {

class AppModel;

// The top of the process: the main window, the tray icon and what the other platform's
// application delegate does (launch, screen changes, reopen, the quit confirmation).
class ZentavoApplication final : public QObject {
    Q_OBJECT

public:
    explicit ZentavoApplication(AppModel& model, QObject* parent = nullptr);
    ~ZentavoApplication() override;

    // The launch sequence: a first environment refresh, then the main window and the
    // automatic first-run permission flow.
    void launch();
    // Quits at once without a session; otherwise asks, stops and quits only after a clean stop.
    // Returns at once; the question is the alert `quitAlert()` while it is shown.
    void requestQuit();
    [[nodiscard]] QMessageBox* quitAlert() const { return quitAlert_.data(); }

    [[nodiscard]] MainWindow* mainWindow() const { return mainWindow_.data(); }
    [[nodiscard]] TrayController& tray() { return *tray_; }
    [[nodiscard]] SoftwareUpdateController& softwareUpdates() { return softwareUpdates_; }

private:
    void openMainWindow();
    void stopAndQuit();

    AppModel& model_;
    SoftwareUpdateController softwareUpdates_;
    std::unique_ptr<TrayController> tray_;
    QPointer<MainWindow> mainWindow_;
    QPointer<QMessageBox> quitAlert_;
    bool quitting_ = false;
};

}  // namespace zentavo::app
