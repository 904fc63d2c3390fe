#include "ZentavoApp/Meeting/FilePanel.h"

#include <QDir>
#include <QFileDialog>

namespace zentavo::app {

namespace {

// Characters, not bytes: 120 of them stay below the common 255-byte name limit even when
// every one takes two UTF-8 bytes, with room for a suffix.
constexpr qsizetype longestTitleName = 120;

QString startFolderOf(const FilePanelRequest& request) {
    std::error_code error;
    if (!request.startFolder.empty() && std::filesystem::is_directory(request.startFolder, error)) {
        return QString::fromStdString(request.startFolder.string());
    }
    return QDir::homePath();
}

}  // namespace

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
    if (name.size() > longestTitleName) {
        name.truncate(longestTitleName);
        // Never end on the first half of a surrogate pair.
        if (name.back().isHighSurrogate()) name.chop(1);
        name = name.trimmed();
    }
    return name.isEmpty() ? fallback : name;
}

}  // namespace zentavo::app
