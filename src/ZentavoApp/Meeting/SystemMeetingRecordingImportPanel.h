#pragma once

#include "ZentavoMeeting/Workspace/MeetingRecordingPanelSelecting.h"

namespace zentavo::app {

// The panel that picks a recording to import: a Qt file dialog for one existing file, opening
// in the videos folder where recordings are saved and listing movie files first. Keeps no state.
class SystemMeetingRecordingImportPanel final : public meeting::MeetingRecordingPanelSelecting {
public:
    SystemMeetingRecordingImportPanel() = default;

    std::optional<std::filesystem::path> chooseRecordingToImport() override;
};

}  // namespace zentavo::app
