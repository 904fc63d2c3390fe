#pragma once

#include "ZentavoApp/Settings/SettingsTab.h"

#include <QPushButton>

namespace zentavo::app {
class SoftwareUpdateController;
}

namespace zentavo::app::settings {

// The Updates tab: the version, a manual check (only when the controller can check) and the
// update configuration's state.
class SoftwareUpdateSettings final : public SettingsTab {
public:
    SoftwareUpdateSettings(SoftwareUpdateController& softwareUpdates, QWidget* parent = nullptr);
    void refresh() override;

private:
    SoftwareUpdateController& softwareUpdates_;
    QLabel* version_;
    QPushButton* check_;
    QLabel* status_;
};

}  // namespace zentavo::app::settings
