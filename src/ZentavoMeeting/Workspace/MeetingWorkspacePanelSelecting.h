#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zentavo::meeting {

// The workspace's file panels. Each call shows its panel and blocks on the main thread until
// the user answers; nothing means the panel was dismissed. Implemented by reference types only
// (a panel has identity), so the interface cannot be copied.
class MeetingWorkspacePanelSelecting {
public:
    MeetingWorkspacePanelSelecting() = default;
    MeetingWorkspacePanelSelecting(const MeetingWorkspacePanelSelecting&) = delete;
    MeetingWorkspacePanelSelecting& operator=(const MeetingWorkspacePanelSelecting&) = delete;
    virtual ~MeetingWorkspacePanelSelecting() = default;

    virtual std::optional<std::filesystem::path> chooseBundleToOpen() = 0;
    virtual std::optional<std::filesystem::path> chooseBundleSaveLocation(const std::string& suggestedName) = 0;
    virtual std::optional<std::filesystem::path> chooseReportExportLocation(const std::string& suggestedName) = 0;
};

}  // namespace zentavo::meeting
