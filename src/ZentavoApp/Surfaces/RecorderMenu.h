#pragma once

#include "ZentavoApp/Model/ModelParts.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QLabel;
#include <QMessageBox>

namespace zentavo::app {

class AppModel;
class SoftwareUpdateController;

// The tray icon's menu: session status and source, the session-output choice, every session
// command, the live window, the microphone, the recordings, the main window, updates and quit.
// It owns no state: its entries are computed from the model's parts (and the update controller)
// at every change of one of them, and every command goes to the model (or the controller).
class RecorderMenu final : public QMenu {
public:
    // One entry of the menu, as data.
    struct Entry {
        enum class Kind { item, line, separator, statusRow, picker };
        Kind kind = Kind::item;
        std::string id;  // the action's object name
        std::string text;
        std::string symbol;
        bool enabled = true;
        std::string toolTip;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The menu shows a little of every part.
    RecorderMenu(AppModel& commands, const ModelParts& parts, const SoftwareUpdateController* softwareUpdates,
                 std::function<void()> openMainWindow, std::function<void()> quit, QWidget* parent = nullptr);

    [[nodiscard]] static std::vector<Entry> entries(const ModelParts& parts,
                                                    const SoftwareUpdateController* softwareUpdates);

    // Builds the actions again when the entries changed; the status row's clock always follows.
    void refresh();
    [[nodiscard]] QAction* action(const std::string& id) const;
    // The "Zentavo" alert showing the presented error, while the menu presents one.
    [[nodiscard]] QMessageBox* alert() const { return alert_.data(); }

private:
    void scheduleRefresh() { refreshing_.request(); }
    void rebuild();
    void trigger(const std::string& id);
    void presentAlertIfNeeded();

    QPointer<AppModel> commands_;
    ModelParts parts_;
    const SoftwareUpdateController* softwareUpdates_;
    std::function<void()> openMainWindow_;
    std::function<void()> quit_;
    std::vector<Entry> shown_;
    QLabel* elapsed_ = nullptr;
    surface::NextTurn refreshing_{this, [this] { refresh(); }};
    QPointer<QMessageBox> alert_;
};

}  // namespace zentavo::app
