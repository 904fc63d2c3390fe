#pragma once

#include "ZentavoApp/Model/ModelParts.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace zentavo::app {

class AppModel;
class MainControlView;
class SoftwareUpdateController;

// The main control window: title "Zentavo", 920 by 790 by default and never smaller than its
// content's 820 by 720. Its content is the main control view (status header with the session
// buttons, where Ctrl+Return starts a session, the session-output picker, the first-run,
// recovery and error views and the settings panel).
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    // The frame is remembered in the user defaults under this name.
    static constexpr const char* frameAutosaveName = "Zentavo.MainWindow";

    // Its views read `parts` and call `commands`.
    MainWindow(AppModel& commands, const ModelParts& parts, SoftwareUpdateController& softwareUpdates,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where the main window's content goes.
    [[nodiscard]] QWidget* contentArea() const { return contentArea_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public:
    [[nodiscard]] MainControlView& content() const { return *content_; }

private:
    void saveFrame();

    QWidget* contentArea_ = nullptr;
    MainControlView* content_ = nullptr;
};

}  // namespace zentavo::app
