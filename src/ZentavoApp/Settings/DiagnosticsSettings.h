#pragma once

#include "ZentavoApp/Settings/SettingsTab.h"

#include <QPushButton>

#include <vector>

namespace zentavo::app::settings {

// The Diagnostics tab: the capture selection, the live session's counters and the connected
// displays, read-only, and the export of the diagnostics report.
class DiagnosticsSettings final : public SettingsTab {
public:
    DiagnosticsSettings(AppModel& commands, const SessionModel& session, const SourcesModel& sources,
                        QWidget* parent = nullptr);
    void refresh() override;

private:
    AppModel& commands_;
    const SessionModel& session_;
    const SourcesModel& sources_;
    std::vector<QLabel*> selectionValues_;
    std::vector<QLabel*> sessionValues_;
    FormSection* displays_;
    QLabel* noDisplays_;
    std::vector<QWidget*> displayRows_;
    QPushButton* export_;
};

}  // namespace zentavo::app::settings
