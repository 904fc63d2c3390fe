/*
 * Runs a modal dialog that turns a request into one chosen path. The shown folder and the name
 * field together hold the pending choice: navigation changes the folder, selecting or typing
 * changes the name, and accept() joins the two, checks the result against the kind of panel and
 * stores it before closing. The folder changes only through setFolder(), which keeps the stored
 * path, the location field, the view's root and the Up button in step. A separate helper turns a
 * free-form title into a name the panel can suggest.
 */
#include "ZentavoApp/Meeting/FilePanel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <system_error>

namespace zentavo::app {

namespace {

// UTF-8 bytes of a name made from a title: below the common 255-byte limit of a file name,
// with room for a suffix and for the " 2" a user may add.
constexpr qsizetype longestTitleNameBytes = 200;

// The file-system model's columns.
constexpr int sizeColumn = 1;
constexpr int kindColumn = 2;
constexpr int dateColumn = 3;

// Reads the path's bytes as UTF-8, the reverse of the toStdString() calls that make paths from Qt
// strings here.
QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::filesystem::path startFolderOf(const FilePanelRequest& request) {
    std::error_code error;
    // The overload with an error code reports a failed lookup as false instead of throwing, so a
    // start folder that is gone, unreadable or really a file leads to the home folder.
    if (!request.startFolder.empty() && std::filesystem::is_directory(request.startFolder, error)) {
        return request.startFolder;
    }
    return QDir::homePath().toStdString();
}

// The patterns of a filter such as "Movies (*.mp4 *.mov)"; one without parentheses is a list
// of patterns itself.
QStringList patternsOf(const QString& filter) {
    // Searching from the end keeps parentheses in the label apart: "Movies (HD) (*.mp4 *.mov)"
    // opens at 12 and closes at 24, which leaves "*.mp4 *.mov" and so two patterns.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    const QString inner = open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
    return inner.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

// The parameter is moved into request_ before the body runs, so the body must read request_ and
// not `request`.
FilePanel::FilePanel(FilePanelRequest request, QWidget* parent) : QDialog(parent), request_(std::move(request)) {
    setObjectName(QStringLiteral("filePanel"));
    setWindowTitle(request_.title);
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(true);
    const bool save = request_.kind == FilePanelRequest::Kind::save;
    const bool folders = request_.kind == FilePanelRequest::Kind::openFolder;

    model_ = new QFileSystemModel(this);
    model_->setReadOnly(true);
    // No file-system watcher: closing its inotify descriptor waits for the kernel (a grace
    // period, a hundred milliseconds and more on a busy machine) on the GUI thread as the panel
    // closes. What changes in a folder while the panel is open shows the next time it opens;
    // the folders it creates itself it adds at once.
    model_->setOption(QFileSystemModel::DontWatchForChanges);
    // Name filters never hide a folder: the user has to be able to walk through it.
    model_->setFilter(folders ? QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives
                              : QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
    // Files that do not match the filter are hidden; with the model's default they would stay
    // listed, greyed out.
    model_->setNameFilterDisables(false);

    auto* layout = new QVBoxLayout(this);
    auto* where = new QHBoxLayout();
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("upButton"));
    up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up_->setToolTip(QStringLiteral("Enclosing Folder"));
    auto* home = new QToolButton(this);
    home->setObjectName(QStringLiteral("homeButton"));
    home->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    home->setToolTip(QStringLiteral("Home"));
    location_ = new QLineEdit(this);
    location_->setObjectName(QStringLiteral("locationField"));
    location_->setReadOnly(true);
    // A click still lets the user select and copy the path, while Tab passes over the field.
    location_->setFocusPolicy(Qt::ClickFocus);
    where->addWidget(up_);
    where->addWidget(home);
    where->addWidget(location_, 1);
    layout->addLayout(where);

    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("entries"));
    // Setting a model gives the view a new selection model, so this has to come before the
    // connection to selectionModel() further down.
    view_->setModel(model_);
    // The tree is used as a flat list of one folder: a folder is entered by activating it, never
    // unfolded in place.
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSortingEnabled(true);
    view_->sortByColumn(0, Qt::AscendingOrder);
    view_->setColumnHidden(kindColumn, true);
    view_->setColumnHidden(sizeColumn, folders);
    // The name column takes the spare width; a stretching last section would compete with it for
    // the same space.
    view_->header()->setStretchLastSection(false);
    view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    const QFontMetrics metrics(view_->font());
    // Widths come from sample texts about as long as the column has to show, measured in the
    // view's own font, so they follow the user's font size.
    view_->header()->resizeSection(sizeColumn, metrics.horizontalAdvance(QStringLiteral("1023.9 MiB  ")));
    view_->header()->resizeSection(dateColumn, metrics.horizontalAdvance(QStringLiteral("31 December 2026 23:59  ")));
    layout->addWidget(view_, 1);

    auto* form = new QFormLayout();
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("nameField"));
    form->addRow(save ? QStringLiteral("Save As:") : QStringLiteral("Name:"), name_);
    // Without filters, or in a folder panel, filters_ stays null and the model lists whatever its
    // own filter lets through.
    if (!folders && !request_.nameFilters.isEmpty()) {
        filters_ = new QComboBox(this);
        filters_->setObjectName(QStringLiteral("filterChoice"));
        filters_->addItems(request_.nameFilters);
        form->addRow(QStringLiteral("Show:"), filters_);
        // Connected after the items are added: filling an empty combo box already changes its
        // index to 0. The first filter is then applied once, by the direct call below.
        connect(filters_, &QComboBox::currentIndexChanged, this, &FilePanel::useFilter);
        useFilter(0);
    }
    layout->addLayout(form);

    auto* bottom = new QHBoxLayout();
    if (request_.kind != FilePanelRequest::Kind::openFile) {
        auto* newFolder = new QPushButton(QStringLiteral("New Folder"), this);
        newFolder->setObjectName(QStringLiteral("newFolderButton"));
        // A push button in a dialog otherwise becomes the default one when it has the focus, and
        // Return would press it instead of the accept button.
        newFolder->setAutoDefault(false);
        connect(newFolder, &QPushButton::clicked, this, &FilePanel::createFolder);
        bottom->addWidget(newFolder);
    }
    bottom->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel)->setAutoDefault(false);
    QPushButton* acceptButton = buttons->addButton(acceptLabel(), QDialogButtonBox::AcceptRole);
    acceptButton->setObjectName(QStringLiteral("acceptButton"));
    acceptButton->setDefault(true);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    connect(buttons, &QDialogButtonBox::accepted, this, &FilePanel::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // At the root the button is disabled by setFolder(), so this goes up only where there is a
    // parent.
    connect(up_, &QToolButton::clicked, this, [this] { setFolder(folder_.parent_path()); });
    connect(home, &QToolButton::clicked, this, [this] { setFolder(QDir::homePath().toStdString()); });
    connect(view_, &QTreeView::activated, this, &FilePanel::entryActivated);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { selectionChanged(); });

    // Needs the location field, the view and the Up button, all of which setFolder() changes.
    setFolder(startFolderOf(request_));
    if (save) {
        name_->setText(request_.suggestedName);
        // The name is what a user retypes; the suffix stays.
        const qsizetype dot = request_.suggestedName.lastIndexOf(QLatin1Char('.'));
        // "Report.pdf" has its dot at 6, so "Report" is selected. With no dot (-1), or only a
        // leading one as in ".notes" (0), the whole name is.
        name_->setSelection(0, dot > 0 ? dot : request_.suggestedName.size());
        name_->setFocus();
    } else {
        view_->setFocus();
    }
    resize(680, 440);
}

QString FilePanel::acceptLabel() const {
    if (!request_.acceptLabel.isEmpty()) return request_.acceptLabel;
    switch (request_.kind) {
        case FilePanelRequest::Kind::openFile: return QStringLiteral("Open");
        case FilePanelRequest::Kind::openFolder: return QStringLiteral("Choose");
        case FilePanelRequest::Kind::save: return QStringLiteral("Save");
    }
    // Reached only by a value outside the enum, since each named kind returns above.
    return QStringLiteral("Open");
}

// Works on the text of the path without looking at the disk: "/home/u/../v/" becomes "/home/v/"
// and then "/home/v". The root is left as it is, because it has no file name and is its own
// parent. The name field is not touched, so callers clear it where the old name no longer fits.
void FilePanel::setFolder(const std::filesystem::path& folder) {
    folder_ = folder.lexically_normal();
    // "/a/b/" names the folder "/a/b".
    if (!folder_.has_filename() && folder_ != folder_.root_path()) folder_ = folder_.parent_path();
    location_->setText(text(folder_));
    // The model lists the folder on its own thread; the view fills in when it has.
    view_->setRootIndex(model_->setRootPath(text(folder_)));
    view_->clearSelection();
    up_->setEnabled(folder_ != folder_.root_path());
}

QString FilePanel::name() const { return name_->text(); }

void FilePanel::setName(const QString& name) { name_->setText(name); }

// Handles a double click or Return on an entry. A folder is entered; a file is put in the name
// field and accepted, so it passes the same checks as a typed name, the question about replacing
// included.
void FilePanel::entryActivated(const QModelIndex& index) {
    if (model_->isDir(index)) {
        setFolder(model_->filePath(index).toStdString());
        // A save panel keeps the name while the user looks for a place for it. In the other panels
        // the name belonged to the folder just left.
        if (request_.kind != FilePanelRequest::Kind::save) name_->clear();
        return;
    }
    name_->setText(model_->fileName(index));
    accept();
}

void FilePanel::selectionChanged() {
    const QModelIndex current = view_->currentIndex();
    // There may be no current entry, for instance after the model drops the one that was current;
    // the name then stays.
    if (!current.isValid()) return;
    // A folder is a choice only in a folder panel; elsewhere it is a place to go.
    if (model_->isDir(current) == (request_.kind == FilePanelRequest::Kind::openFolder)) {
        // The two sides agree for a folder in a folder panel and for a file in the others. A
        // folder in a save panel does not match, so a typed name survives browsing.
        name_->setText(model_->fileName(current));
    }
}

void FilePanel::useFilter(int index) {
    // A combo box without a current entry reports -1, which leaves the patterns as they are.
    if (index >= 0 && index < request_.nameFilters.size()) model_->setNameFilters(patternsOf(request_.nameFilters[index]));
}

void FilePanel::createFolder() {
    bool ok = false;
    const QString folderName = QInputDialog::getText(this, QStringLiteral("New Folder"),
                                                     QStringLiteral("Name of the new folder:"), QLineEdit::Normal,
                                                     QStringLiteral("untitled folder"), &ok);
    if (!ok || folderName.trimmed().isEmpty()) return;
    // The name must stay a single entry of the shown folder: "a/b" or ".." would lead to another
    // one.
    if (folderName.contains(QLatin1Char('/')) || folderName == QStringLiteral(".") || folderName == QStringLiteral("..")) {
        refuse(QStringLiteral("A folder name cannot contain \"/\" or be \".\" or \"..\"."));
        return;
    }
    // Made through the model so that the entry appears without a watcher. An invalid index means
    // failure, for example because the name is taken or the folder is not writable.
    if (!model_->mkdir(model_->index(text(folder_)), folderName).isValid()) {
        refuse(QStringLiteral("The folder \"%1\" could not be created in %2.").arg(folderName, text(folder_)));
        return;
    }
    // Into the new folder, as a user who made it means to use it.
    setFolder(folder_ / folderName.toStdString());
    // With an empty name accept() takes the folder shown, so the new folder can be chosen right
    // away. A save panel keeps its file name.
    if (request_.kind == FilePanelRequest::Kind::openFolder) name_->clear();
}

// In "/home/u", "clip.mp4" becomes "/home/u/clip.mp4" and "../x.mp4" becomes "/home/x.mp4", while
// an absolute path is only normalized. A leading "~" counts only alone or before "/", so "~notes"
// is an ordinary name.
std::filesystem::path FilePanel::resolved(const QString& name) const {
    QString typed = name;
    if (typed == QStringLiteral("~") || typed.startsWith(QStringLiteral("~/"))) typed.replace(0, 1, QDir::homePath());
    std::filesystem::path path = typed.toStdString();
    if (path.is_relative()) path = folder_ / path;
    return path.lexically_normal();
}

// Returns once the message is dismissed, with the panel still open; the caller has to return
// without accepting.
void FilePanel::refuse(const QString& message) { QMessageBox::warning(this, windowTitle(), message); }

void FilePanel::accept() {
    const QString typed = name_->text();
    if (typed.trimmed().isEmpty()) {
        // A folder panel with nothing named chooses the folder it shows.
        if (request_.kind == FilePanelRequest::Kind::openFolder) {
            chosen_ = folder_;
            // The qualified call closes the dialog; a plain accept() would enter this override
            // again.
            QDialog::accept();
        }
        return;
    }
    std::filesystem::path path = resolved(typed);
    const QFileInfo info(text(path));
    switch (request_.kind) {
        case FilePanelRequest::Kind::openFolder:
            if (!info.isDir()) {
                refuse(QStringLiteral("There is no folder \"%1\".").arg(text(path)));
                return;
            }
            break;
        case FilePanelRequest::Kind::openFile:
            if (info.isDir()) {
                setFolder(path);
                name_->clear();
                return;
            }
            // False for a missing entry and also for one that is neither a file nor a folder, such
            // as a socket.
            if (!info.isFile()) {
                refuse(QStringLiteral("There is no file \"%1\".").arg(text(path)));
                return;
            }
            break;
        case FilePanelRequest::Kind::save: {
            // Checked before the suffix is added: typing "Reports" where such a folder exists
            // enters it and does not save "Reports.pdf".
            if (info.isDir()) {
                setFolder(path);
                name_->clear();
                return;
            }
            // With the suffix "pdf", "Report" becomes "Report.pdf", while "Report.txt" keeps its
            // own ending.
            if (!request_.defaultSuffix.isEmpty() && QFileInfo(typed).suffix().isEmpty()) {
                path += "." + request_.defaultSuffix.toStdString();
            }
            // Built anew because the path may just have gained a suffix; the checks below must
            // look at the file that will be chosen.
            const QFileInfo target(text(path));
            if (!target.dir().exists()) {
                refuse(QStringLiteral("There is no folder \"%1\".").arg(target.absolutePath()));
                return;
            }
            // No is the default button, so Return alone does not agree to a replacement. Nothing
            // is deleted here; the answer only lets the path through.
            if (target.exists() &&
                QMessageBox::question(this, windowTitle(),
                                      QStringLiteral("\"%1\" already exists. Do you want to replace it?").arg(target.fileName()),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
                return;
            }
            break;
        }
    }
    // Set before the dialog closes, because runFilePanel() reads it as soon as exec() returns. The
    // early returns above leave it unset.
    chosen_ = path;
    QDialog::accept();
}

std::optional<std::filesystem::path> runFilePanel(const FilePanelRequest& request) {
    FilePanel panel(request);
    if (panel.exec() != QDialog::Accepted) return std::nullopt;
    // Returned by value, so the path is copied out before the panel is destroyed.
    return panel.chosen();
}

// "../Q3" first becomes "..-Q3" and then, without its leading dots, "-Q3". The fallback is
// returned as given, neither cleaned nor cut.
QString fileNameForTitle(const std::string& title, const QString& fallback) {
    QString name;
    for (const QChar character : QString::fromStdString(title)) {
        const bool unusable = character == QLatin1Char('/') || character == QChar::Null ||
                              character.category() == QChar::Other_Control;
        name += unusable ? QLatin1Char('-') : character;
    }
    // Dots and spaces can alternate, so the loop trims after each dot it removes: ". .plan" ends
    // as "plan".
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.'))) name = name.mid(1).trimmed();
    // Cut whole characters, counting the bytes the file system will store.
    QString kept;
    qsizetype bytes = 0;
    // Going by code points keeps the two halves of a surrogate pair together.
    for (const char32_t point : name.toUcs4()) {
        // The length in UTF-8: "a" takes 1 byte, "é" 2, "€" 3 and an emoji 4. Of a title made of
        // "€" alone 66 are kept, 198 bytes, since one more would make 201.
        const qsizetype size = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
        if (bytes + size > longestTitleNameBytes) break;
        bytes += size;
        kept += QString::fromUcs4(&point, 1);
    }
    // The cut can fall just after a space, which would then end the name.
    kept = kept.trimmed();
    return kept.isEmpty() ? fallback : kept;
}

}  // namespace zentavo::app
