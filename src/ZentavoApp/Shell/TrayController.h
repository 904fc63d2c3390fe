#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

#include "ZentavoApp/Surfaces/RecorderMenu.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"

namespace zentavo::app {

class AppModel;

// The tray icon: its tool tip is the menu title (the product name, or the
// elapsed time and what is captured), its symbol follows the phase, and its menu is the
// recorder menu (session status, commands, Ctrl+O opens the main window, quit).
class TrayController final : public QObject {
    Q_OBJECT

public:
    // The icon shows the session and the output part; its menu all parts.
    TrayController(AppModel& commands, const ModelParts& parts, std::function<void()> openMainWindow,
                   std::function<void()> quit, QObject* parent = nullptr);
    ~TrayController() override;

    [[nodiscard]] QSystemTrayIcon& icon() { return icon_; }
    [[nodiscard]] RecorderMenu& menu() { return *menu_; }

    // The menu title, and the settings-reset notice while it is shown.
    [[nodiscard]] static QString toolTip(const SessionModel& session, const OutputModel& output);

    // Draws the symbol named like the other platform's system symbols.
    [[nodiscard]] static QIcon symbol(const std::string& name);

private:
    void refresh();
    // The tooltip alone: the session clock changes it every second.
    void refreshTitle();

    const SessionModel& session_;
    const OutputModel& output_;
    QSystemTrayIcon icon_;
    SoftwareUpdateController softwareUpdates_;
    std::unique_ptr<RecorderMenu> menu_;
    std::string shownSymbol_;
};

}  // namespace zentavo::app
