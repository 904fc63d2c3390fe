#include "ZentavoApp/Meeting/FilePanel.h"

#include <QDir>
#include <QFileDialog>

#include <memory>

namespace zentavo::app {

namespace {

// UTF-8 bytes of a name made from a title: below the common 255-byte limit of a file name,
// with room for a suffix and for the " 2" a user may add.
constexpr qsizetype longestTitleNameBytes = 200;

QString startFolderOf(const FilePanelRequest& request) {
    std::error_code error;
    if (!request.startFolder.empty() && std::filesystem::is_directory(request.startFolder, error)) {
        return QString::fromStdString(request.startFolder.string());
    }
    return QDir::homePath();
}

// The application-modal Qt file dialog of a request, configured and not yet shown.
std::unique_ptr<QFileDialog> makeFilePanel(const FilePanelRequest& request) {
    auto dialog = std::make_unique<QFileDialog>(nullptr, request.title, startFolderOf(request));
    dialog->setWindowModality(Qt::ApplicationModal);
    switch (request.kind) {
        case FilePanelRequest::Kind::openFile:
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setFileMode(QFileDialog::ExistingFile);
            break;
        case FilePanelRequest::Kind::openFolder:
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
            break;
        case FilePanelRequest::Kind::save:
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            break;
    }
    if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
    if (!request.defaultSuffix.isEmpty()) dialog->setDefaultSuffix(request.defaultSuffix);
    if (!request.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    if (request.kind == FilePanelRequest::Kind::save && !request.suggestedName.isEmpty()) {
        dialog->selectFile(request.suggestedName);
    }
    return dialog;
}

}  // namespace

std::optional<std::filesystem::path> runFilePanel(const FilePanelRequest& request) {
    const std::unique_ptr<QFileDialog> dialog = makeFilePanel(request);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

QString fileNameForTitle(const std::string& title, const QString& fallback) {
    QString name;
    for (const QChar character : QString::fromStdString(title)) {
        const bool unusable = character == QLatin1Char('/') || character == QChar::Null ||
                              character.category() == QChar::Other_Control;
        name += unusable ? QLatin1Char('-') : character;
    }
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.'))) name = name.mid(1).trimmed();
    // Cut whole characters, counting the bytes the file system will store.
    QString kept;
    qsizetype bytes = 0;
    for (const char32_t point : name.toUcs4()) {
        const qsizetype size = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
        if (bytes + size > longestTitleNameBytes) break;
        bytes += size;
        kept += QString::fromUcs4(&point, 1);
    }
    kept = kept.trimmed();
    return kept.isEmpty() ? fallback : kept;
}

}  // namespace zentavo::app
