/*
 * Builds the page for the recordings folder, the shortcuts and the leftover temporary files, and
 * keeps it in step with four models. The constructor creates the widgets once; after that
 * refresh() copies model state into them, while clicks go the other way as commands on AppModel,
 * so the page holds no settings of its own. Beyond widgets it remembers the list of incomplete
 * recordings it last showed, with a row for each file, so that a refresh about something else
 * leaves those rows alone. The constructor must end with refresh(), which touches widgets from
 * each of the three sections.
 */
#include "ZentavoApp/Settings/OutputSettings.h"

#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Settings/SettingsPanelTexts.h"
#include "ZentavoApp/Shell/DesktopServices.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QVBoxLayout>

namespace zentavo::app::settings {

namespace {

// The stretch behind the last button takes the spare width, so the buttons keep their natural size
// at the left edge. The row is created without a parent, so the caller has to hand it to something
// that owns it.
QWidget* buttonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* button : buttons) layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

}  // namespace

// Each entry carries the numeric value of its key as item data, so a key is found by data and not
// by position or title. The write goes through activated, which Qt emits for a choice by the user
// but not for setCurrentIndex(), so displaying a stored key does not write it back.
ShortcutPicker::ShortcutPicker(std::function<void(ShortcutKey)> write, QWidget* parent)
    : QComboBox(parent), write_(std::move(write)) {
    for (const ShortcutKey key : allCases<ShortcutKey>()) addItem(QString::fromStdString(title(key)), static_cast<int>(key));
    connect(this, &QComboBox::activated, this, [this](int index) { write_(static_cast<ShortcutKey>(itemData(index).toInt())); });
}

// Selects the entry of the stored key with signals blocked. A key without an entry makes
// findData() return -1, which leaves the box with no current entry. This overload hides
// QWidget::show() for calls through a ShortcutPicker.
void ShortcutPicker::show(ShortcutKey key) {
    const QSignalBlocker block(this);
    setCurrentIndex(findData(static_cast<int>(key)));
}

OutputSettings::OutputSettings(AppModel& commands, const SessionModel& session, const SourcesModel& sources,
                               const OutputModel& output, const EnvironmentModel& environment, QWidget* parent)
    : SettingsTab(parent),
      commands_(commands),
      session_(session),
      sources_(sources),
      output_(output),
      environment_(environment),
      reveal_(app::revealInFileManager) {
    refreshOn({&session, &sources, &output, &environment});
    files_ = addSection(QStringLiteral("Recording Files"));
    liveShareNote_ = new SymbolLabel;
    liveShareNote_->set("Live Share does not create a recording file.", "video.slash", surface::Tint::tertiary, false);
    files_->addRow(liveShareNote_);
    liveShareCaption_ = noteLabel("Choose Record + Live if you want the meeting-facing window and a local MP4 at the same time.");
    files_->addRow(liveShareCaption_);

    auto* folderContent = new QWidget;
    auto* folderLayout = new QHBoxLayout(folderContent);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folder_ = valueLabel(folderContent);
    folder_->setObjectName(QStringLiteral("outputFolder"));
    // The same 360 pixels are the elision width in refresh(); change both together, or the path is
    // cut off or shortened too early.
    folder_->setMaximumWidth(360);
    folder_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), folderContent);
    choose->setObjectName(QStringLiteral("chooseFolder"));
    folderLayout->addWidget(folder_);
    folderLayout->addWidget(choose);
    // The row is kept, and not just its content, so that refresh() can disable it as a whole when
    // the session mode writes no file.
    folderRow_ = files_->addLabelledRow(QStringLiteral("Folder"), folderContent);
    filename_ = valueLabel();
    filename_->setObjectName(QStringLiteral("filenamePreview"));
    filenameRow_ = files_->addLabelledRow(QStringLiteral("Filename Preview"), filename_);
    format_ = valueLabel();
    format_->setObjectName(QStringLiteral("formatSummary"));
    formatRow_ = files_->addLabelledRow(QStringLiteral("Format"), format_);
    auto* openFolder = new QPushButton(QIcon(symbolPixmap("folder", surface::Tint::accent, 16)), QStringLiteral("Open Folder"));
    openFolder->setObjectName(QStringLiteral("openFolder"));
    openLast_ = new QPushButton(QIcon(symbolPixmap("play.rectangle", surface::Tint::accent, 16)), QStringLiteral("Open Last Recording"));
    openLast_->setObjectName(QStringLiteral("openLastRecording"));
    files_->addRow(buttonRow({openFolder, openLast_}));
    connect(choose, &QPushButton::clicked, this, [this] { commands_.chooseOutputFolder(); });
    connect(openFolder, &QPushButton::clicked, this, [this] { commands_.openRecordingsFolder(); });
    connect(openLast_, &QPushButton::clicked, this, [this] { commands_.openLastRecording(); });

    auto* shortcuts = addSection(QStringLiteral("Global Shortcuts"));
    const std::pair<ShortcutAction, const char*> titles[] = {
        {ShortcutAction::startStop, "Start / Stop"},
        {ShortcutAction::pauseResume, "Pause / Resume"},
        {ShortcutAction::toggleMicrophone, "Mute / Unmute Mic"},
        {ShortcutAction::toggleCaptureLock, "Lock / Unlock Current Capture"},
    };
    for (const auto& [action, text] : titles) {
        // The init-capture copies the structured binding into a variable of the lambda, so each
        // picker keeps its own action after the loop has moved on.
        auto* picker = new ShortcutPicker([this, a = action](ShortcutKey key) { setShortcut(a, key); });
        picker->setObjectName(QStringLiteral("shortcut:") + QString::fromUtf8(text));
        picker->setAccessibleName(QString::fromUtf8(text));
        shortcuts->addLabelledRow(QString::fromUtf8(text), picker);
        pickers_.emplace_back(action, picker);
    }
    shortcuts->addRow(noteLabel(
        "During Follow Mouse recording, Capture Lock holds the current screen. During Selected Applications recording, it "
        "holds the currently focused window. Press the shortcut again to resume following."));
    shortcutError_ = new SymbolLabel;
    shortcutError_->setObjectName(QStringLiteral("shortcutError"));
    shortcuts->addRow(shortcutError_);
    shortcutNote_ = noteLabel("Shortcuts are registered system-wide without Accessibility permission. Collisions are rejected.");
    shortcuts->addRow(shortcutNote_);

    incomplete_ = addSection(QStringLiteral("Incomplete Recordings"));
    incomplete_->addRow(noteLabel("These temporary files were preserved after an interrupted session."));
    refresh();
}

// Changes one key in a copy of the whole set and submits that set, so the other three shortcuts go
// along unchanged. The pickers are set from environment_ again at the next refresh(), so a choice
// the model did not take over gives way to the stored key.
void OutputSettings::setShortcut(ShortcutAction action, ShortcutKey key) {
    ShortcutSettings shortcuts = environment_.shortcutSettings();
    switch (action) {
    case ShortcutAction::startStop: shortcuts.startStop = key; break;
    case ShortcutAction::pauseResume: shortcuts.pauseResume = key; break;
    case ShortcutAction::toggleMicrophone: shortcuts.toggleMicrophone = key; break;
    case ShortcutAction::toggleCaptureLock: shortcuts.toggleCaptureLock = key; break;
    }
    commands_.setShortcutSettings(shortcuts);
}

void OutputSettings::refresh() {
    const auto& s = sources_.settings();
    const bool active = session_.isSessionActive();
    // While a session runs, its own mode decides whether a file is written; before that, the mode
    // selected for the next start does.
    const bool writesFile =
        core::recordsToDisk(active ? session_.currentSessionMode() : session_.selectedSessionMode());
    files_->setEnabled(!active);
    liveShareNote_->setVisible(!writesFile);
    liveShareCaption_->setVisible(!writesFile);
    folderRow_->setEnabled(writesFile);
    filenameRow_->setEnabled(writesFile);
    formatRow_->setEnabled(writesFile);
    const QString path = QString::fromStdString(s.outputFolderPath);
    folder_->setText(folder_->fontMetrics().elidedText(path, Qt::ElideMiddle, 360));
    folder_->setToolTip(path);
    filename_->setText(QString::fromStdString(filenamePreview(Date::now())));
    format_->setText(QString::fromStdString(formatSummary(s)));
    openLast_->setEnabled(output_.lastRecordingURL().has_value());

    for (const auto& [action, picker] : pickers_) picker->show(environment_.shortcutSettings().key(action));
    shortcutError_->setVisible(environment_.shortcutError().has_value());
    // The error takes the place of the general note: exactly one of the two is visible after a
    // refresh.
    if (environment_.shortcutError()) {
        shortcutError_->set(*environment_.shortcutError(), "exclamationmark.triangle.fill", surface::Tint::orange,
                            false);
    }
    shortcutNote_->setVisible(!environment_.shortcutError().has_value());

    incomplete_->setVisible(!output_.abandonedRecordings().empty());
    // Rows are touched when the list differs from the one last shown. Going from {a, b} to {b, c}
    // retires the row of a, keeps the row of b with its widgets, and appends one for c. New rows
    // go to the end, so recordingRows_ is in order of arrival and not necessarily in list order.
    if (shownRecordings_ != output_.abandonedRecordings()) {
        shownRecordings_ = output_.abandonedRecordings();
        const auto listed = [this](const std::filesystem::path& file) {
            return std::find(shownRecordings_.begin(), shownRecordings_.end(), file) != shownRecordings_.end();
        };
        std::erase_if(recordingRows_, [&listed](const auto& entry) {
            if (listed(entry.first)) return false;
            retireWidget(entry.second);
            return true;
        });
        for (const auto& file : shownRecordings_) {
            if (std::any_of(recordingRows_.begin(), recordingRows_.end(), [&file](const auto& entry) { return entry.first == file; })) {
                continue;
            }
            auto* reveal = new QPushButton(QString::fromStdString(file.filename().string()));
            reveal->setFlat(true);
            reveal->setObjectName(QStringLiteral("reveal:") + QString::fromStdString(file.filename().string()));
            auto* trash = new QPushButton(QStringLiteral("Move to Trash"));
            trash->setObjectName(QStringLiteral("trash:") + QString::fromStdString(file.filename().string()));
            QPalette palette = trash->palette();
            palette.setColor(QPalette::ButtonText, tint(surface::Tint::red));
            trash->setPalette(palette);
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(reveal);
            layout->addStretch(1);
            layout->addWidget(trash);
            // The path is captured by value because the loop's reference is gone when the button
            // is pressed. reveal_ is read at the click, so a function set later through
            // setRevealer() also serves rows that already exist.
            connect(reveal, &QPushButton::clicked, this, [this, file] { reveal_(file); });
            // The click just sends the command; the row goes away in a later refresh(), once the
            // model no longer lists the file.
            connect(trash, &QPushButton::clicked, this,
                    [this, file] { commands_.moveAbandonedRecordingToTrash(file); });
            incomplete_->addRow(row);
            recordingRows_.emplace_back(file, row);
        }
    }
}

}  // namespace zentavo::app::settings
