/*
 * Turns the current state of the model's parts into a flat list of entries, and that list into
 * menu actions. A change signal asks for a refresh, which computes the list again and rebuilds the
 * actions only when it differs from the one on show. A chosen action travels back by its id to the
 * model, whose own change signals then bring the next refresh. The elapsed time stays outside the
 * list, so a running clock writes to its label without a rebuild. Opening the menu refreshes it at
 * once and then raises any pending error as an alert.
 */
#include "ZentavoApp/Surfaces/RecorderMenu.h"

#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Model/CaptureLockControlPresentation.h"
#include "ZentavoApp/Model/SessionModePresentation.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"
#include "ZentavoApp/Surfaces/SystemSymbol.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"
#include "ZentavoCore/ApplicationPolicies/RecordingControlAvailability.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidgetAction>

namespace zentavo::app {

using namespace surface;
using core::RecordingSessionMode;
using EntryKind = RecorderMenu::Entry::Kind;

namespace {

// Qt menus take a single ampersand as the mark of a shortcut letter and do not draw it, so each is
// doubled: "Stop & Save" is passed on as "Stop && Save" and reads as written.
QString menuText(const std::string& text) { return qs(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

// The closing refresh fills the menu before it is first opened, so lookups by id work from the
// start. Either callback may be empty, since each is tested before its call.
RecorderMenu::RecorderMenu(AppModel& commands, const ModelParts& parts, const SoftwareUpdateController* softwareUpdates,
                           std::function<void()> openMainWindow, std::function<void()> quit, QWidget* parent)
    : QMenu(parent), commands_(&commands), parts_(parts), softwareUpdates_(softwareUpdates),
      openMainWindow_(std::move(openMainWindow)), quit_(std::move(quit)) {
    setObjectName(QStringLiteral("recorderMenu"));
    // QMenu hides the tool tips of its actions by default; without this the reason for a disabled
    // command could not be read by hovering over it.
    setToolTipsVisible(true);
    // The menu shows a little of everything; it is drawn once for the parts one event touches.
    observeParts({&parts.session, &parts.sources, &parts.audio, &parts.output, &parts.environment, &parts.liveShare},
                 this, &RecorderMenu::scheduleRefresh);
    // Pointer movement has its own signal beside the general change of the sources, and the
    // "Pointer:" line depends on it.
    connect(&parts.sources, &SourcesModel::pointerChanged, this, &RecorderMenu::scheduleRefresh);
    // A tick goes straight to the label. The label is null until the status row has been built,
    // hence the test.
    connect(&parts.session, &SessionModel::elapsedChanged, this, [this] {
        if (elapsed_ != nullptr && commands_) elapsed_->setText(qs(parts_.session.formattedElapsed()));
    });
    // The refresh here is immediate rather than scheduled, because a request still waiting for its
    // turn would let the menu open with old entries.
    connect(this, &QMenu::aboutToShow, this, [this] {
        refresh();
        presentAlertIfNeeded();
    });
    refresh();
}

// Works only from its arguments and touches no widget, so two results can be compared to decide on
// a rebuild. Whatever should change the built actions has to show in some field of an entry. The
// order of the calls to add is the order in the menu.
std::vector<RecorderMenu::Entry> RecorderMenu::entries(const ModelParts& parts, const SoftwareUpdateController* updates) {
    std::vector<Entry> list;
    const auto add = [&](EntryKind kind, std::string id, std::string text, std::string symbol = {}, bool enabled = true,
                         std::string toolTip = {}) {
        list.push_back(Entry{kind, std::move(id), std::move(text), std::move(symbol), enabled, std::move(toolTip)});
    };
    const auto phase = parts.session.recordingState().phase;
    const auto& settings = parts.sources.settings();
    // Two modes are kept apart: the selected one words what a start would do, the shown one words
    // the session at hand. With live sharing active and recording selected, pausing reads "Pause
    // Sharing".
    const RecordingSessionMode selected = parts.session.selectedSessionMode();
    const RecordingSessionMode menuMode = shownMode(parts.session);
    const core::RecordingControlAvailability controls(phase, parts.session.fixedDisplayRecovery().has_value());
    // Holds a value only when the lock applies to this source and phase; the status line and the
    // command further down both depend on it, so they appear and vanish together.
    const std::string shortcut = app::title(parts.environment.shortcutSettings().toggleCaptureLock);
    const auto lock =
        CaptureLockControlPresentation::make(parts.session.captureLockState(), settings.sourceMode, phase, shortcut);

    add(EntryKind::item, "openZentavo", "Open Zentavo", "macwindow");
    add(EntryKind::separator, "", "");
    add(EntryKind::statusRow, "status", SessionModePresentation{menuMode}.statusTitle(phase));
    if (parts.session.activeDisplay()) {
        add(EntryKind::line, "capturedDisplay", "Captured: " + parts.session.activeDisplay()->name, "display");
    }
    const Label source = sourceLabel(settings.sourceMode);
    add(EntryKind::line, "source", source.text, source.symbol);
    if (lock) add(EntryKind::line, "captureLockLine", lock->statusText + " \u00b7 " + shortcut, lock->systemImage);
    // The two source tests are independent: a mode that satisfies both gets the pointer line as
    // well as the application lines.
    if (core::usesAllowedDisplaySelection(settings.sourceMode)) {
        const auto pointer = parts.sources.cursorDisplay(parts.session.diagnostics().cursorDisplayID);
        add(EntryKind::line, "pointer", "Pointer: " + (pointer ? pointer->name : std::string("Unknown")), "cursorarrow");
    }
    if (core::usesApplicationSelection(settings.sourceMode)) {
        add(EntryKind::line, "frontmost",
            "Frontmost: " +
                (parts.sources.frontmostApplication() ? parts.sources.frontmostApplication()->name : std::string("None")),
            "app");
        add(EntryKind::line, "capturedApplication",
            "Captured: " +
                (parts.session.capturedApplication() ? parts.session.capturedApplication()->name : std::string("None")),
            "app.badge.checkmark");
    }
    if (parts.session.isSessionActive()) {
        add(EntryKind::line, "content", parts.session.activeContentDescription(),
            contentStatusSymbol(parts.session.activeContentState()));
    }
    add(EntryKind::separator, "", "");
    // The choice is fixed from the moment a session begins to start, not just once it is active.
    // Its symbol is that of the selected mode, so another selection makes the entry differ and the
    // check mark is set anew by the rebuild.
    add(EntryKind::picker, "sessionOutput", "Session Output", modeSymbol(selected),
        !(parts.session.isSessionActive() || parts.session.isStartingSession()));
    // The phase decides whether the command is listed; readiness decides whether it can be chosen.
    // A blocking reason appears twice, as the tool tip and as a line of its own, so it can be read
    // without hovering.
    if (controls.canStart) {
        const auto reason = parts.readiness.startDisabledReason();
        add(EntryKind::item, "start", startTitle(selected), modeSymbol(selected), parts.readiness.canStart(),
            reason.value_or(startTitle(selected)));
        if (reason) add(EntryKind::line, "startDisabled", "Start disabled: " + *reason, "exclamationmark.triangle");
    }
    if (controls.canPause) add(EntryKind::item, "pause", pauseTitle(menuMode), "pause.circle");
    if (controls.canResume) add(EntryKind::item, "resume", resumeTitle(menuMode), "play.circle");
    if (lock) {
        add(EntryKind::item, "captureLock", lock->actionTitle, lock->systemImage,
            parts.session.canToggleCaptureLock(parts.sources.settings().sourceMode),
            parts.session.captureLockDisabledReason(parts.sources.settings().sourceMode).value_or(lock->helpText));
    }
    if (controls.canStop) add(EntryKind::item, "stop", stopTitle(menuMode), "stop.circle");
    // An open live window keeps its entry even when neither the selected nor the active mode
    // shares live, so that it can still be closed. Showing is offered at any time, hiding only
    // while no session is active.
    const bool liveVisible = parts.liveShare.isLiveOutputWindowVisible();
    if (core::sharesLive(selected) ||
        (parts.session.activeSessionMode() && core::sharesLive(*parts.session.activeSessionMode())) || liveVisible) {
        add(EntryKind::item, "liveWindow", liveVisible ? "Hide Zentavo Live" : "Show Zentavo Live", liveVisible ? "eye.slash" : "macwindow",
            !(liveVisible && parts.session.isSessionActive()));
    }
    // The wording follows the stored mute setting even while the command is disabled. Choosing it
    // takes three things together: microphone capture switched on, an active session, and a
    // current mode that records to disk.
    const bool muted = settings.microphoneMuted;
    add(EntryKind::item, "microphone", muted ? "Unmute Microphone" : "Mute Microphone", muted ? "mic.slash" : "mic",
        settings.capturesMicrophone && parts.session.isSessionActive() &&
            core::recordsToDisk(parts.session.currentSessionMode()));
    add(EntryKind::separator, "", "");
    add(EntryKind::item, "openLastRecording", "Open Last Recording", "play.rectangle",
        parts.output.lastRecordingURL().has_value());
    add(EntryKind::item, "openRecordingsFolder", "Open Recordings Folder", "folder");
    add(EntryKind::item, "settings", "Settings\u2026", "gearshape");
    // Without an update controller the entry stays in the list, disabled and with an empty tool
    // tip, for which the rebuild puts the entry's text.
    add(EntryKind::item, "checkForUpdates", "Check for Updates\u2026", "arrow.triangle.2.circlepath",
        updates != nullptr && updates->canCheckForUpdates(), updates != nullptr ? updates->configuration().statusText() : std::string());
    add(EntryKind::separator, "", "");
    add(EntryKind::item, "quit", "Quit Zentavo");
    return list;
}

// Leaving the actions alone when nothing differs matters while the menu is open, since a rebuild
// deletes the action under the pointer. The clock is set after the rebuild because a new status
// row starts with an empty label.
void RecorderMenu::refresh() {
    if (!commands_) return;  // the model and its parts are gone
    auto fresh = entries(parts_, softwareUpdates_);
    if (fresh != shown_) {
        shown_ = std::move(fresh);
        rebuild();
    }
    if (elapsed_ != nullptr) {
        elapsed_->setText(qs(parts_.session.formattedElapsed()));
        elapsed_->setVisible(parts_.session.isSessionActive());
    }
}

void RecorderMenu::rebuild() {
    if (!commands_) return;  // the model and its parts are gone
    // Clearing deletes the actions this menu owns, and the status action takes its row and the
    // clock label with it. The pointer must be reset at once, before anything can write to the
    // deleted label.
    clear();
    elapsed_ = nullptr;
    const QColor text = palette().color(QPalette::Text);
    for (const Entry& entry : shown_) {
        switch (entry.kind) {
        case EntryKind::separator: addSeparator(); break;
        case EntryKind::statusRow: {
            auto* row = new QWidget(this);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(12, 4, 12, 4);
            layout->setSpacing(6);
            auto* dot = new Dot(8, row);
            dot->setObjectName(QStringLiteral("statusDot"));
            dot->setColour(colour(menuStatusTint(parts_.session.recordingState().phase)));
            auto* title = new QLabel(qs(entry.text), row);
            title->setObjectName(QStringLiteral("statusTitle"));
            elapsed_ = new QLabel(row);
            elapsed_->setObjectName(QStringLiteral("elapsed"));
            QFont digits = elapsed_->font();
            // Digits of equal width keep the time from shifting at each tick; the style hint finds
            // a similar font where no family of that name exists.
            digits.setFamily(QStringLiteral("monospace"));
            digits.setStyleHint(QFont::Monospace);
            elapsed_->setFont(digits);
            layout->addWidget(dot);
            layout->addWidget(title);
            layout->addStretch(1);
            layout->addWidget(elapsed_);
            // The action takes ownership of the row through setDefaultWidget, so the two are
            // removed together.
            auto* action = new QWidgetAction(this);
            action->setObjectName(QStringLiteral("status"));
            action->setDefaultWidget(row);
            action->setText(qs(entry.text));
            addAction(action);
            break;
        }
        case EntryKind::picker: {
            QMenu* picker = addMenu(SystemSymbol::icon(entry.symbol, text, 16), qs(entry.text));
            picker->menuAction()->setObjectName(QString::fromStdString(entry.id));
            picker->setEnabled(entry.enabled);
            picker->menuAction()->setEnabled(entry.enabled);
            // An action group is exclusive by default, so checking one mode unchecks the others.
            auto* group = new QActionGroup(picker);
            for (RecordingSessionMode mode :
                 {RecordingSessionMode::record, RecordingSessionMode::liveShare, RecordingSessionMode::recordAndLiveShare}) {
                QAction* choice = picker->addAction(SystemSymbol::icon(modeSymbol(mode), text, 16), menuText(modeTitle(mode)));
                choice->setObjectName(QStringLiteral("mode-") + qs(modeTitle(mode)));
                choice->setCheckable(true);
                choice->setChecked(mode == parts_.session.selectedSessionMode());
                group->addAction(choice);
                // The triggered signal comes from a choice by the user, not from setChecked, so
                // building the submenu never writes a mode back to the model.
                connect(choice, &QAction::triggered, this, [this, mode] {
                    if (commands_) commands_->setSelectedSessionMode(mode);
                });
            }
            break;
        }
        case EntryKind::line:
        case EntryKind::item: {
            QAction* action = entry.symbol.empty() ? addAction(menuText(entry.text))
                                                   : addAction(SystemSymbol::icon(entry.symbol, text, 16), menuText(entry.text));
            action->setObjectName(QString::fromStdString(entry.id));
            action->setToolTip(qs(entry.toolTip.empty() ? entry.text : entry.toolTip));
            // Lines only inform; they are shown, not chosen.
            action->setEnabled(entry.kind == EntryKind::item && entry.enabled);
            // Tells a line apart from a command that is merely disabled, as neither can be chosen.
            action->setProperty("informative", entry.kind == EntryKind::line);
            if (entry.id == "openZentavo") action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
            if (entry.kind == EntryKind::item) {
                // The id is copied for the handler. A reference would point into the shown list,
                // which the next differing refresh replaces.
                const std::string id = entry.id;
                connect(action, &QAction::triggered, this, [this, id] { trigger(id); });
            }
            break;
        }
        }
    }
}

// Searches the top level only, so the modes inside the submenu are not found. The result is null
// for an entry not listed at present, such as "pause" while pausing does not apply, and it does
// not outlast the next rebuild.
QAction* RecorderMenu::action(const std::string& id) const {
    for (QAction* candidate : actions()) {
        if (candidate->objectName().toStdString() == id) return candidate;
    }
    return nullptr;
}

// The ids must match those given in entries, as an unknown one is silently ignored. Pausing and
// resuming share one call, and the model picks the direction.
void RecorderMenu::trigger(const std::string& id) {
    AppModel* m = commands_.data();
    if (m == nullptr) return;
    if (id == "openZentavo" || id == "settings") {
        if (openMainWindow_) openMainWindow_();
    } else if (id == "start") {
        m->startSession();
    } else if (id == "pause" || id == "resume") {
        m->pauseOrResume();
    } else if (id == "captureLock") {
        m->toggleCaptureLock();
    } else if (id == "stop") {
        m->stopSession();
    } else if (id == "liveWindow") {
        // Visibility is read again at the click rather than taken from the entry's wording,
        // because the window may have changed since the menu was built.
        if (!parts_.liveShare.isLiveOutputWindowVisible()) {
            m->showLiveOutputWindow();
        } else if (const auto& live = m->liveOutputController();
                   !parts_.session.isSessionActive() && live && !live->isLive()) {
            // The shared window is never hidden while a session runs or it is live.
            live->hideWindow();
            // Hiding the window and telling the model are separate steps; the entry's wording
            // follows the model's flag.
            m->setLiveOutputWindowVisible(false);
        }
    } else if (id == "microphone") {
        m->toggleMicrophoneMute();
    } else if (id == "openLastRecording") {
        m->openLastRecording();
    } else if (id == "openRecordingsFolder") {
        m->openRecordingsFolder();
    } else if (id == "checkForUpdates") {
        // The update controller does nothing unless a check is possible; there is no updater here.
    } else if (id == "quit") {
        if (quit_) quit_();
    }
}

// An alert still open blocks a second one. The guarded pointer turns null when the closed box
// deletes itself, which clears the way for a later error.
void RecorderMenu::presentAlertIfNeeded() {
    const auto& error = parts_.session.presentedError();
    if (!commands_ || !error || alert_) return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zentavo"), qs(*error), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    alert_ = box;
    // However the alert goes away, the error has been seen.
    connect(box, &QMessageBox::finished, this, [this] {
        if (commands_) commands_->setPresentedError(std::nullopt);
    });
    // Opening returns at once, unlike exec, so the menu is not held up while the alert waits for
    // an answer.
    box->open();
}

}  // namespace zentavo::app
