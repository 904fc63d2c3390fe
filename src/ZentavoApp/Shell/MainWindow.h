#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace zentavo::app {

class AppModel;
class SoftwareUpdateController;

// The main control window: title "Zentavo", 920 by 790 by default and never smaller than its
// content's 820 by 720. Its content area is a placeholder that the main window content
// replaces; it shows the session status and a start/stop button. Ctrl+Return starts a session.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    // The frame is remembered in the user defaults under this name.
    static constexpr const char* frameAutosaveName = "Zentavo.MainWindow";

    MainWindow(AppModel& model, SoftwareUpdateController& softwareUpdates, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where the main window's content goes.
    [[nodiscard]] QWidget* contentArea() const { return contentArea_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void saveFrame();

    AppModel& model_;
    QWidget* contentArea_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* startStop_ = nullptr;
};

}  // namespace zentavo::app
