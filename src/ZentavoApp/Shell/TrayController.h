#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace zentavo::app {

class AppModel;

// The menu-bar extra as a tray icon: its tool tip is the menu title (the product name, or the
// elapsed time and what is captured), its symbol follows the phase, and its minimal menu
// starts or stops a recording, opens the main window (Ctrl+O) and quits.
class TrayController final : public QObject {
    Q_OBJECT

public:
    TrayController(AppModel& model, std::function<void()> openMainWindow, std::function<void()> quit,
                   QObject* parent = nullptr);
    ~TrayController() override;

    [[nodiscard]] QSystemTrayIcon& icon() { return icon_; }
    [[nodiscard]] QMenu& menu() { return *menu_; }
    [[nodiscard]] QAction* startStopAction() const { return startStop_; }

    // Draws the symbol named like the other platform's system symbols.
    [[nodiscard]] static QIcon symbol(const std::string& name);

private:
    void refresh();

    AppModel& model_;
    QSystemTrayIcon icon_;
    std::unique_ptr<QMenu> menu_;
    QAction* startStop_ = nullptr;
    std::string shownSymbol_;
};

}  // namespace zentavo::app
