#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QModelIndex;
class QToolButton;
class QTreeView;

namespace zentavo::app {

// What one file panel asks the user for.
struct FilePanelRequest {
    enum class Kind { openFile, openFolder, save };

    Kind kind = Kind::openFile;
    QString title;
    QString acceptLabel;                // empty: "Open", "Choose" or "Save" by kind
    std::filesystem::path startFolder;  // where the panel opens; empty or missing: the home folder
    QString suggestedName;              // save panels: the name proposed in the name field
    QStringList nameFilters;            // "PDF documents (*.pdf)"; the first one is selected
    QString defaultSuffix;              // save panels: added to a typed name without a suffix
};

// The application's file panel: the entries of one folder (read by the file-system model on a
// thread of its own), a name field, a choice of the request's filters, Up, Home and, where a
// folder may be chosen or a file saved, New Folder.
//
// It is ours rather than Qt's file dialog because that dialog writes its own state (history,
// sidebar, last folder) into Qt's settings file, with a flush to disk, on the GUI thread every
// time one closes, whatever its options: on a slow disk the window froze for seconds after each
// choice. This panel keeps nothing once it closes, and writes nothing but the folder a user
// creates with New Folder.
class FilePanel final : public QDialog {
    Q_OBJECT

public:
    explicit FilePanel(FilePanelRequest request, QWidget* parent = nullptr);

    [[nodiscard]] const FilePanelRequest& request() const { return request_; }
    [[nodiscard]] QString acceptLabel() const;
    // The folder whose entries are shown.
    [[nodiscard]] std::filesystem::path folder() const { return folder_; }
    void setFolder(const std::filesystem::path& folder);
    // The name field: the entry to choose, relative to the folder, or a path of its own.
    [[nodiscard]] QString name() const;
    void setName(const QString& name);
    // What the panel was accepted with.
    [[nodiscard]] const std::optional<std::filesystem::path>& chosen() const { return chosen_; }

    // Chooses what the name field names, when it is a choice for the request: a folder typed
    // into a file panel is entered instead, a missing file is refused with a message, and an
    // existing file to save over is replaced only when the user agrees.
    void accept() override;

private:
    void entryActivated(const QModelIndex& index);
    void selectionChanged();
    void useFilter(int index);
    void createFolder();
    [[nodiscard]] std::filesystem::path resolved(const QString& name) const;
    void refuse(const QString& message);

    FilePanelRequest request_;
    std::filesystem::path folder_;
    std::optional<std::filesystem::path> chosen_;
    QFileSystemModel* model_;
    QTreeView* view_;
    QLineEdit* location_;
    QLineEdit* name_;
    QComboBox* filters_ = nullptr;
    QToolButton* up_;
};

// Shows the request's panel on the GUI thread and waits for the user's answer: the chosen path,
// or nothing when the panel was dismissed.
[[nodiscard]] std::optional<std::filesystem::path> runFilePanel(const FilePanelRequest& request);

// A file name proposed from a document title. A title can hold anything a user typed, so
// characters a file name cannot hold or that would turn it into a path ("/", control
// characters) become "-", white space at the ends and leading dots (a hidden file) go, a long
// title is cut to whole characters that every file system takes in a name, and a title with
// nothing left gives `fallback`.
[[nodiscard]] QString fileNameForTitle(const std::string& title, const QString& fallback);

}  // namespace zentavo::app
