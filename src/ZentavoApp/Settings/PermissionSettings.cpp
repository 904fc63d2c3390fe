/*
 * Shows the state of screen and microphone access and leads the user through resetting a stored
 * decision. A PermissionRow gets its callbacks at construction and a presentation at each refresh,
 * and its main button runs the action of the latest presentation. A reset starts in beginReset(),
 * which stores the scope in pending_ and opens a confirmation; copying, running or cancelling then
 * ends it. Those steps share pending_, confirmation_ and runButton_, and they must take the scope
 * out before closing the box, because closing it clears pending_.
 */
#include "ZentavoApp/Settings/PermissionSettings.h"

#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Settings/SettingsPanelTexts.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zentavo::app::settings {

using core::PermissionPresentationAction;

// The callbacks are copied into the click handlers, so whatever they capture has to stay alive as
// long as the row can be clicked. Guidance, status and the main button's text stay empty until the
// first setPresentation().
PermissionRow::PermissionRow(const QString& title, std::function<void()> request, std::function<void()> openSettings,
                             std::function<void()> recheck, std::function<void()> quit, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    icon_ = new QLabel(this);
    layout->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* heading = new QLabel(title, this);
    guidance_ = noteLabel({}, this);
    texts->addWidget(heading);
    texts->addWidget(guidance_);
    layout->addLayout(texts, 1);
    status_ = valueLabel(this);
    status_->setObjectName(QStringLiteral("permissionStatus"));
    layout->addWidget(status_, 0, Qt::AlignTop);
    primary_ = new QPushButton(this);
    primary_->setObjectName(QStringLiteral("permissionAction"));
    settings_ = new QPushButton(QStringLiteral("Open Settings"), this);
    settings_->setObjectName(QStringLiteral("permissionOpenSettings"));
    layout->addWidget(primary_, 0, Qt::AlignTop);
    layout->addWidget(settings_, 0, Qt::AlignTop);
    connect(primary_, &QPushButton::clicked, this, [this, request, openSettings, recheck, quit] {
        // The action at the moment of pressing decides.
        switch (action_) {
        case PermissionPresentationAction::requestPermission: request(); break;
        case PermissionPresentationAction::openSystemSettings: openSettings(); break;
        case PermissionPresentationAction::recheck: recheck(); break;
        case PermissionPresentationAction::restartApplication: quit(); break;
        case PermissionPresentationAction::none: break;
        }
    });
    connect(settings_, &QPushButton::clicked, this, [openSettings] { openSettings(); });
    setAccessibleName(title);
}

void PermissionRow::setPresentation(const core::PermissionPresentation& presentation) {
    action_ = presentation.action;
    // The check mark hangs on the exact word "Granted". If that status text changes elsewhere,
    // this comparison has to change with it, or a granted permission shows the dashed circle.
    const bool granted = presentation.statusText == "Granted";
    const int size = QFontMetrics(font()).height() + 2;
    icon_->setPixmap(granted ? symbolPixmap("checkmark.circle.fill", surface::Tint::green, size)
                             : symbolPixmap("circle.dashed", surface::Tint::orange, size));
    setNoteText(*guidance_, presentation.guidance);
    status_->setText(QString::fromStdString(presentation.statusText));
    // An action without a title has nothing to offer, so the main button is hidden and its old
    // text is left as it was.
    const auto title = core::title(presentation.action);
    primary_->setVisible(title.has_value());
    if (title) primary_->setText(QString::fromStdString(*title));
    // When the main button already opens the system settings, the second button would do the same,
    // so it is hidden.
    settings_->setVisible(presentation.action != PermissionPresentationAction::openSystemSettings);
}

PermissionSettings::PermissionSettings(AppModel& commands, const ModelParts& parts, QWidget* parent)
    : SettingsTab(parent),
      commands_(commands),
      session_(parts.session),
      environment_(parts.environment),
      readiness_(parts.readiness) {
    // The microphone's availability is read by the start readiness, from the sources and devices.
    refreshOn({&parts.session, &parts.sources, &parts.audio, &parts.environment});
    // One recheck function serves both rows and the separate button below, so the three behave
    // alike.
    auto recheck = [this] { spawnRefreshEnvironment(commands_); };
    auto quit = [] { QCoreApplication::quit(); };
    auto* access = addSection(QStringLiteral("Privacy Access"));
    screen_ = new PermissionRow(
        QStringLiteral("Screen & System Audio"), [this] { commands_.requestScreenPermission(); },
        [this] { commands_.permissionManager()->openScreenRecordingSettings(); }, recheck, quit);
    screen_->setObjectName(QStringLiteral("screenPermission"));
    access->addRow(screen_);
    microphone_ = new PermissionRow(
        QStringLiteral("Microphone"), [this] { commands_.requestMicrophonePermission(); },
        [this] { commands_.permissionManager()->openMicrophoneSettings(); }, recheck, quit);
    microphone_->setObjectName(QStringLiteral("microphonePermission"));
    access->addRow(microphone_);
    microphoneWarning_ = new SymbolLabel;
    microphoneWarning_->setObjectName(QStringLiteral("microphoneWarning"));
    access->addRow(microphoneWarning_);
    access->addRow(noteLabel("Cursor position uses the X server's pointer query. Accessibility (AT-SPI) and input device access "
                             "are not requested."));
    auto* recheckButton = new QPushButton(QStringLiteral("Recheck Permissions"));
    recheckButton->setObjectName(QStringLiteral("recheckPermissions"));
    connect(recheckButton, &QPushButton::clicked, this, recheck);
    auto* recheckRow = new QWidget;
    auto* recheckLayout = new QHBoxLayout(recheckRow);
    recheckLayout->setContentsMargins(0, 0, 0, 0);
    recheckLayout->addWidget(recheckButton);
    recheckLayout->addStretch(1);
    access->addRow(recheckRow);

    auto* recovery = addSection(QStringLiteral("Permission Recovery"));
    recovery->addRow(noteLabel(
        "Use this only when a permission is stuck or you need the system to ask again. Reset removes Zentavo's saved decision; "
        "it does not grant access. Zentavo opens a terminal, quits, and then runs the command scoped to Zentavo's application "
        "ID. On first use, the system asks whether Zentavo may control a terminal. Your recordings and settings are not "
        "deleted."));
    const QIcon resetIcon(symbolPixmap("arrow.counterclockwise.circle", surface::Tint::accent, 16));
    // A double ampersand shows as one in button text; a single one would turn the next character
    // into a keyboard mnemonic. The row title above is a plain label without a buddy, where one
    // ampersand is enough.
    resetScreen_ = new QPushButton(resetIcon, QStringLiteral("Reset Screen && System Audio Permission\u2026"));
    resetScreen_->setObjectName(QStringLiteral("resetScreenPermission"));
    resetMicrophone_ = new QPushButton(resetIcon, QStringLiteral("Reset Microphone Permission\u2026"));
    resetMicrophone_->setObjectName(QStringLiteral("resetMicrophonePermission"));
    for (QPushButton* button : {resetScreen_, resetMicrophone_}) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(button);
        layout->addStretch(1);
        recovery->addRow(row);
    }
    resetUnavailable_ = noteLabel("X11 and PulseAudio keep no per-application permission to reset.");
    resetUnavailable_->setObjectName(QStringLiteral("permissionResetUnavailable"));
    recovery->addRow(resetUnavailable_);
    connect(resetScreen_, &QPushButton::clicked, this, [this] { beginReset(core::PermissionResetScope::screenRecording); });
    connect(resetMicrophone_, &QPushButton::clicked, this, [this] { beginReset(core::PermissionResetScope::microphone); });
    copiedLabel_ = new SymbolLabel;
    copiedLabel_->set("Reset command copied to the clipboard.", "doc.on.doc", surface::Tint::tertiary, true);
    recovery->addRow(copiedLabel_);
    copiedCommand_ = noteLabel({});
    copiedCommand_->setObjectName(QStringLiteral("copiedCommand"));
    copiedCommand_->setFont(surface::textFont(surface::TextStyle::caption, QFont::Normal, true));
    copiedCommand_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    recovery->addRow(copiedCommand_);
    resetStatus_ = new SymbolLabel;
    resetStatus_->setObjectName(QStringLiteral("resetStatus"));
    recovery->addRow(resetStatus_);

    auto* privacy = addSection(QStringLiteral("Privacy"));
    auto* processed = new SymbolLabel;
    processed->set("Recordings are processed entirely on this computer.", "lock.shield", surface::Tint::tertiary, false);
    privacy->addRow(processed);
    privacy->addRow(noteLabel("Zentavo contains no analytics, telemetry, account system, cloud upload, or network service."));
    refresh();
}

void PermissionSettings::refresh() {
    screen_->setPresentation(core::PermissionPresentation(
        core::PermissionKind::screenRecording, environment_.permissions().screenRecording,
        environment_.screenPermissionRequestAttempted(), environment_.screenPermissionNeedsRestart()));
    // The final argument is a fixed false where the screen row passes its needs-restart state, so
    // the microphone row does not depend on a restart.
    microphone_->setPresentation(
        core::PermissionPresentation(core::PermissionKind::microphone, environment_.permissions().microphone,
                                     environment_.microphonePermissionRequestAttempted(), false));
    const auto warning = readiness_.microphoneAvailabilityMessage();
    microphoneWarning_->setVisible(warning.has_value());
    if (warning) microphoneWarning_->set(*warning, "exclamationmark.triangle", surface::Tint::orange, false);
    // Without the reset tool there is no remembered decision to reset: the display server and
    // the sound server grant access to every client alike.
    const bool toolExists = commands_.permissionResetToolExists();
    resetScreen_->setEnabled(toolExists && readiness_.canResetPermissions());
    resetMicrophone_->setEnabled(toolExists && readiness_.canResetPermissions());
    resetUnavailable_->setVisible(!toolExists);
    // Both widgets stay hidden until a first copy has succeeded. After that copied_ is replaced by
    // later successful copies but not cleared, so the last copied command stays readable and
    // selectable.
    copiedLabel_->setVisible(copied_.has_value());
    copiedCommand_->setVisible(copied_.has_value());
    if (copied_) setNoteText(*copiedCommand_, *copied_);
    const auto status = permissionResetStatus(environment_.isResettingPermission(), session_.isStartingSession(),
                                              session_.isSessionActive());
    resetStatus_->setVisible(status.has_value());
    if (status) resetStatus_->set(status->text, status->symbol, surface::Tint::secondary, true);
    // The confirmation may be open while the readiness changes, for example because a session
    // starts. Its run button is therefore kept up to date from here; the pointer is null when no
    // box is open.
    if (runButton_ != nullptr) runButton_->setEnabled(readiness_.canResetPermissions());
}

// This can be called without going through the disabled buttons, so the condition is checked
// again. pending_ must be set before showConfirmation(), which takes title, message and command
// from it.
void PermissionSettings::beginReset(core::PermissionResetScope scope) {
    if (!readiness_.canResetPermissions()) return;
    pending_ = scope;
    showConfirmation();
}

void PermissionSettings::showConfirmation() {
    // One box counts at a time: an earlier one is scheduled for deletion, and confirmation_ is
    // pointed at the new one further down. The QPointer turns null by itself when its box is
    // destroyed.
    if (confirmation_) confirmation_->deleteLater();
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("resetConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QString::fromStdString(resetAlertTitle(pending_)));
    box->setText(QString::fromStdString(resetAlertTitle(pending_)));
    box->setInformativeText(QString::fromStdString(
        resetAlertMessage(pending_, pending_ ? commands_.permissionResetCommand(*pending_) : std::nullopt)));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* copy = box->addButton(QStringLiteral("Copy Command"), QMessageBox::ActionRole);
    runButton_ = box->addButton(QStringLiteral("Run in a Terminal and Quit"), QMessageBox::DestructiveRole);
    runButton_->setEnabled(readiness_.canResetPermissions());
    // Cancel is both the default and the escape button, so neither Enter nor Escape on a freshly
    // opened box starts a reset.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The handlers need pending_, so they hang on buttonClicked and not on finished, whose handler
    // below clears it. runButton_ is compared through the member, while copy is captured by value
    // because no member holds it.
    connect(box, &QMessageBox::buttonClicked, this, [this, copy](QAbstractButton* button) {
        if (button == copy) {
            copyPendingResetCommand();
        } else if (button == runButton_) {
            runPendingReset();
        } else {
            cancelReset();
        }
    });
    // Any other dismissal clears the pending scope too.
    connect(box, &QDialog::finished, this, [this, box] {
        // An older box that finishes late must not clear the scope of a newer one, hence the
        // comparison. runButton_ is dropped here because the button is a child of the box and is
        // destroyed with it.
        if (confirmation_ == box) {
            pending_.reset();
            runButton_ = nullptr;
        }
        box->deleteLater();
    });
    confirmation_ = box;
    // open() returns at once, unlike exec(), so the outcome arrives through the two signal
    // handlers. confirmation_ has to be set before that for the comparison in the finished handler
    // to hold.
    box->open();
}

void PermissionSettings::cancelReset() {
    pending_.reset();
    if (confirmation_) confirmation_->close();
}

// Takes the scope out of pending_, asks for its command and puts that on the clipboard. A missing
// scope and a scope without a command end in the same error message. Success or not, the box is
// closed and the page refreshed at the end.
void PermissionSettings::copyPendingResetCommand() {
    const auto scope = pending_;
    pending_.reset();
    const auto command = scope ? commands_.permissionResetCommand(*scope) : std::nullopt;
    if (!command) {
        commands_.setPresentedError("Zentavo could not prepare the permission reset command.");
    } else {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(*command));
        // The text is read back because setText() reports no result; copied_ changes only if the
        // clipboard returns the same command.
        if (clipboard->text() == QString::fromStdString(*command)) {
            copied_ = command;
        } else {
            commands_.setPresentedError("Zentavo could not copy the permission reset command.");
        }
    }
    if (confirmation_) confirmation_->close();
    refresh();
}

// The condition is tested once more because it may have changed since the box opened; in that case
// the scope stays pending and the box stays open. Otherwise the scope is copied to a local first,
// since close() leads to the finished handler that clears pending_, and the command is issued
// after the box is closed. Without a pending scope nothing is reset.
void PermissionSettings::runPendingReset() {
    if (!readiness_.canResetPermissions()) return;
    const auto scope = pending_;
    pending_.reset();
    if (confirmation_) confirmation_->close();
    if (scope) commands_.resetPermission(*scope);
}

}  // namespace zentavo::app::settings
