/*
 * Fills in a panel request for each question the workspace asks, runs the panel and returns its
 * answer unchanged, or nothing when the user dismisses it. Names for the save panels first go
 * through fileNameForTitle(), so a free-form title is proposed as a single file name. Each call
 * blocks until the user has answered.
 */
#include "ZentavoApp/Meeting/SystemMeetingWorkspacePanelSelector.h"

#include "Foundation/Files/XdgFolders.h"
#include "ZentavoApp/Meeting/FilePanel.h"

namespace zentavo::app {

namespace {

// An unknown home gives an empty path, for which the panel uses Qt's home folder.
std::filesystem::path homeFolder() { return xdg::homeFolder().value_or(std::filesystem::path()); }

}  // namespace

std::optional<std::filesystem::path> SystemMeetingWorkspacePanelSelector::chooseBundleToOpen() {
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::openFolder;
    request.title = QStringLiteral("Open Meeting");
    request.acceptLabel = QStringLiteral("Open");
    request.startFolder = homeFolder();
    return runFilePanel(request);
}

std::optional<std::filesystem::path> SystemMeetingWorkspacePanelSelector::chooseBundleSaveLocation(
    const std::string& suggestedName) {
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::save;
    request.title = QStringLiteral("Save Meeting");
    request.acceptLabel = QStringLiteral("Save");
    request.startFolder = homeFolder();
    request.suggestedName = fileNameForTitle(suggestedName, QStringLiteral("Meeting"));
    return runFilePanel(request);
}

std::optional<std::filesystem::path> SystemMeetingWorkspacePanelSelector::chooseReportExportLocation(
    const std::string& suggestedName) {
    // The proposed name arrives with its ".pdf"; only the title before it needs cleaning.
    std::string title = suggestedName;
    constexpr std::string_view pdfSuffix = ".pdf";
    // The length is checked first because the subtraction would wrap around for a shorter name.
    // "Q3.pdf" is compared from 2 on and cut to "Q3".
    if (title.size() >= pdfSuffix.size() && title.compare(title.size() - pdfSuffix.size(), pdfSuffix.size(), pdfSuffix) == 0) {
        title.resize(title.size() - pdfSuffix.size());
    }
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::save;
    request.title = QStringLiteral("Export Report");
    request.acceptLabel = QStringLiteral("Export");
    request.startFolder = homeFolder();
    // Added after the cleaning, so cutting a long title cannot take the suffix away.
    request.suggestedName = fileNameForTitle(title, QStringLiteral("Meeting Report")) + QStringLiteral(".pdf");
    request.nameFilters = {QStringLiteral("PDF documents (*.pdf)")};
    request.defaultSuffix = QStringLiteral("pdf");
    return runFilePanel(request);
}

}  // namespace zentavo::app
