#include "ZentavoApp/Meeting/SystemMeetingRecordingImportPanel.h"

#include "Foundation/Files/XdgFolders.h"
#include "ZentavoApp/Meeting/FilePanel.h"

namespace zentavo::app {

std::optional<std::filesystem::path> SystemMeetingRecordingImportPanel::chooseRecordingToImport() {
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::openFile;
    request.title = QStringLiteral("Import Recording");
    request.acceptLabel = QStringLiteral("Import");
    request.startFolder = xdg::videosFolder().value_or(std::filesystem::path());
    // The import reads the file's content, not its name: every file can be chosen.
    request.nameFilters = {QStringLiteral("Movies (*.mp4 *.mov *.m4v *.mkv *.webm)"), QStringLiteral("All files (*)")};
    return runFilePanel(request);
}

}  // namespace zentavo::app
