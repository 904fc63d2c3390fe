#pragma once

#include <filesystem>
#include <optional>

namespace zentavo::meeting {

// The panel that picks a recording to import. Blocks on the main thread until the user
// answers; nothing means it was dismissed. Reference types only, as every panel.
class MeetingRecordingPanelSelecting {
public:
    MeetingRecordingPanelSelecting() = default;
    MeetingRecordingPanelSelecting(const MeetingRecordingPanelSelecting&) = delete;
    MeetingRecordingPanelSelecting& operator=(const MeetingRecordingPanelSelecting&) = delete;
    virtual ~MeetingRecordingPanelSelecting() = default;

    virtual std::optional<std::filesystem::path> chooseRecordingToImport() = 0;
};

}  // namespace zentavo::meeting
