#pragma once

#include "ZentavoApp/Settings/SettingsTab.h"

#include <QPushButton>

#include <vector>

namespace zentavo::app::settings {

// The Diagnostics tab: the capture selection, the live session's counters and the connected
// displays, read-only, and the export of the diagnostics report.
class DiagnosticsSettings final : public SettingsTab {
public:
    explicit DiagnosticsSettings(AppModel& model, QWidget* parent = nullptr);
    void refresh() override;

private:
    AppModel& model_;
    std::vector<QLabel*> selectionValues_;
    std::vector<QLabel*> sessionValues_;
    FormSection* displays_;
    QLabel* noDisplays_;
    std::vector<QWidget*> displayRows_;
    QPushButton* export_;
};

}  // namespace zentavo::app::settings
