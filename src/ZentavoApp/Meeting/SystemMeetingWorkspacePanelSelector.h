#pragma once

#include "ZentavoMeeting/Workspace/MeetingWorkspacePanelSelecting.h"

namespace zentavo::app {

// The meeting workspace's file panels as Qt file dialogs. A meeting bundle is a folder, so
// opening one chooses a folder and saving one names a new folder; the report is exported as
// one PDF file. Keeps no state: every panel starts in the home folder.
class SystemMeetingWorkspacePanelSelector final : public meeting::MeetingWorkspacePanelSelecting {
public:
    SystemMeetingWorkspacePanelSelector() = default;

    std::optional<std::filesystem::path> chooseBundleToOpen() override;
    std::optional<std::filesystem::path> chooseBundleSaveLocation(const std::string& suggestedName) override;
    std::optional<std::filesystem::path> chooseReportExportLocation(const std::string& suggestedName) override;
};

}  // namespace zentavo::app
