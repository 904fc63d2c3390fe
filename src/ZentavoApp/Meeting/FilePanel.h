#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

namespace zentavo::app {

// What one file panel asks the user for.
struct FilePanelRequest {
    enum class Kind { openFile, openFolder, save };

    Kind kind = Kind::openFile;
    QString title;
    QString acceptLabel;
    std::filesystem::path startFolder;  // where the panel opens; empty or missing: the home folder
    QString suggestedName;              // save panels: the name proposed in the name field
    QStringList nameFilters;            // "PDF documents (*.pdf)"; the first one is selected
    QString defaultSuffix;              // save panels: added to a typed name without a suffix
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
