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

QString menuText(const std::string& text) { return qs(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

RecorderMenu::RecorderMenu(AppModel& model, const SoftwareUpdateController* softwareUpdates,
                           std::function<void()> openMainWindow, std::function<void()> quit, QWidget* parent)
    : QMenu(parent), model_(&model), softwareUpdates_(softwareUpdates), openMainWindow_(std::move(openMainWindow)),
      quit_(std::move(quit)) {
    setObjectName(QStringLiteral("recorderMenu"));
    setToolTipsVisible(true);
    // The menu shows a little of everything.
    observeParts({&model.session(), &model.sources(), &model.audio(), &model.output(), &model.environment(), &model.liveShare()},
                 this, &RecorderMenu::refresh);
    connect(&model.sources(), &SourcesModel::pointerChanged, this, &RecorderMenu::refresh);
    connect(&model.session(), &SessionModel::elapsedChanged, this, [this] {
        if (elapsed_ != nullptr && model_) elapsed_->setText(qs(model_->formattedElapsed()));
    });
    connect(this, &QMenu::aboutToShow, this, [this] {
        refresh();
        presentAlertIfNeeded();
    });
    refresh();
}

std::vector<RecorderMenu::Entry> RecorderMenu::entries(const AppModel& m, const SoftwareUpdateController* updates) {
    std::vector<Entry> list;
    const auto add = [&](EntryKind kind, std::string id, std::string text, std::string symbol = {}, bool enabled = true,
                         std::string toolTip = {}) {
        list.push_back(Entry{kind, std::move(id), std::move(text), std::move(symbol), enabled, std::move(toolTip)});
    };
    const auto phase = m.recordingState().phase;
    const auto& settings = m.settings();
    const RecordingSessionMode selected = m.selectedSessionMode();
    const RecordingSessionMode menuMode = shownMode(m);
    const core::RecordingControlAvailability controls(phase, m.fixedDisplayRecovery().has_value());
    const std::string shortcut = app::title(m.shortcutSettings().toggleCaptureLock);
    const auto lock = CaptureLockControlPresentation::make(m.captureLockState(), settings.sourceMode, phase, shortcut);

    add(EntryKind::item, "openZentavo", "Open Zentavo", "macwindow");
    add(EntryKind::separator, "", "");
    add(EntryKind::statusRow, "status", SessionModePresentation{menuMode}.statusTitle(phase));
    if (m.activeDisplay()) add(EntryKind::line, "capturedDisplay", "Captured: " + m.activeDisplay()->name, "display");
    const Label source = sourceLabel(settings.sourceMode);
    add(EntryKind::line, "source", source.text, source.symbol);
    if (lock) add(EntryKind::line, "captureLockLine", lock->statusText + " \u00b7 " + shortcut, lock->systemImage);
    if (core::usesAllowedDisplaySelection(settings.sourceMode)) {
        const auto pointer = m.currentCursorDisplay();
        add(EntryKind::line, "pointer", "Pointer: " + (pointer ? pointer->name : std::string("Unknown")), "cursorarrow");
    }
    if (core::usesApplicationSelection(settings.sourceMode)) {
        add(EntryKind::line, "frontmost",
            "Frontmost: " + (m.frontmostApplication() ? m.frontmostApplication()->name : std::string("None")), "app");
        add(EntryKind::line, "capturedApplication",
            "Captured: " + (m.capturedApplication() ? m.capturedApplication()->name : std::string("None")),
            "app.badge.checkmark");
    }
    if (m.isSessionActive()) add(EntryKind::line, "content", m.activeContentDescription(), contentStatusSymbol(m.activeContentState()));
    add(EntryKind::separator, "", "");
    add(EntryKind::picker, "sessionOutput", "Session Output", modeSymbol(selected), !(m.isSessionActive() || m.isStartingSession()));
    if (controls.canStart) {
        const auto reason = m.startDisabledReason();
        add(EntryKind::item, "start", startTitle(selected), modeSymbol(selected), m.canStart(), reason.value_or(startTitle(selected)));
        if (reason) add(EntryKind::line, "startDisabled", "Start disabled: " + *reason, "exclamationmark.triangle");
    }
    if (controls.canPause) add(EntryKind::item, "pause", pauseTitle(menuMode), "pause.circle");
    if (controls.canResume) add(EntryKind::item, "resume", resumeTitle(menuMode), "play.circle");
    if (lock) {
        add(EntryKind::item, "captureLock", lock->actionTitle, lock->systemImage, m.canToggleCaptureLock(),
            m.captureLockDisabledReason().value_or(lock->helpText));
    }
    if (controls.canStop) add(EntryKind::item, "stop", stopTitle(menuMode), "stop.circle");
    const bool liveVisible = m.isLiveOutputWindowVisible();
    if (core::sharesLive(selected) || (m.activeSessionMode() && core::sharesLive(*m.activeSessionMode())) || liveVisible) {
        add(EntryKind::item, "liveWindow", liveVisible ? "Hide Zentavo Live" : "Show Zentavo Live", liveVisible ? "eye.slash" : "macwindow",
            !(liveVisible && m.isSessionActive()));
    }
    const bool muted = settings.microphoneMuted;
    add(EntryKind::item, "microphone", muted ? "Unmute Microphone" : "Mute Microphone", muted ? "mic.slash" : "mic",
        settings.capturesMicrophone && m.isSessionActive() && core::recordsToDisk(m.currentSessionMode()));
    add(EntryKind::separator, "", "");
    add(EntryKind::item, "openLastRecording", "Open Last Recording", "play.rectangle", m.lastRecordingURL().has_value());
    add(EntryKind::item, "openRecordingsFolder", "Open Recordings Folder", "folder");
    add(EntryKind::item, "settings", "Settings\u2026", "gearshape");
    add(EntryKind::item, "checkForUpdates", "Check for Updates\u2026", "arrow.triangle.2.circlepath",
        updates != nullptr && updates->canCheckForUpdates(), updates != nullptr ? updates->configuration().statusText() : std::string());
    add(EntryKind::separator, "", "");
    add(EntryKind::item, "quit", "Quit Zentavo");
    return list;
}

void RecorderMenu::refresh() {
    const AppModel* current = model_.data();
    if (current == nullptr) return;
    auto fresh = entries(*current, softwareUpdates_);
    if (fresh != shown_) {
        shown_ = std::move(fresh);
        rebuild();
    }
    if (elapsed_ != nullptr) {
        elapsed_->setText(qs(current->formattedElapsed()));
        elapsed_->setVisible(current->isSessionActive());
    }
}

void RecorderMenu::rebuild() {
    const AppModel* current = model_.data();
    if (current == nullptr) return;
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
            dot->setColour(colour(menuStatusTint(current->recordingState().phase)));
            auto* title = new QLabel(qs(entry.text), row);
            title->setObjectName(QStringLiteral("statusTitle"));
            elapsed_ = new QLabel(row);
            elapsed_->setObjectName(QStringLiteral("elapsed"));
            QFont digits = elapsed_->font();
            digits.setFamily(QStringLiteral("monospace"));
            digits.setStyleHint(QFont::Monospace);
            elapsed_->setFont(digits);
            layout->addWidget(dot);
            layout->addWidget(title);
            layout->addStretch(1);
            layout->addWidget(elapsed_);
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
            auto* group = new QActionGroup(picker);
            for (RecordingSessionMode mode :
                 {RecordingSessionMode::record, RecordingSessionMode::liveShare, RecordingSessionMode::recordAndLiveShare}) {
                QAction* choice = picker->addAction(SystemSymbol::icon(modeSymbol(mode), text, 16), menuText(modeTitle(mode)));
                choice->setObjectName(QStringLiteral("mode-") + qs(modeTitle(mode)));
                choice->setCheckable(true);
                choice->setChecked(mode == current->selectedSessionMode());
                group->addAction(choice);
                connect(choice, &QAction::triggered, this, [this, mode] {
                    if (model_) model_->setSelectedSessionMode(mode);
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
            action->setProperty("informative", entry.kind == EntryKind::line);
            if (entry.id == "openZentavo") action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
            if (entry.kind == EntryKind::item) {
                const std::string id = entry.id;
                connect(action, &QAction::triggered, this, [this, id] { trigger(id); });
            }
            break;
        }
        }
    }
}

QAction* RecorderMenu::action(const std::string& id) const {
    for (QAction* candidate : actions()) {
        if (candidate->objectName().toStdString() == id) return candidate;
    }
    return nullptr;
}

void RecorderMenu::trigger(const std::string& id) {
    AppModel* m = model_.data();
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
        if (!m->isLiveOutputWindowVisible()) {
            m->showLiveOutputWindow();
        } else if (const auto& live = m->liveOutputController(); !m->isSessionActive() && live && !live->isLive()) {
            // The shared window is never hidden while a session runs or it is live.
            live->hideWindow();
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

void RecorderMenu::presentAlertIfNeeded() {
    AppModel* m = model_.data();
    if (m == nullptr || !m->presentedError() || alert_) return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zentavo"), qs(*m->presentedError()), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    alert_ = box;
    // However the alert goes away, the error has been seen.
    connect(box, &QMessageBox::finished, this, [this] {
        if (model_) model_->setPresentedError(std::nullopt);
    });
    box->open();
}

}  // namespace zentavo::app
