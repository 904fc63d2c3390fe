/*
 * Shows the state of the session and offers the buttons that control it. The constructor builds
 * the widgets once and wires them; refresh() then fills in texts, colours, widths and visibility
 * from the model parts. Button clicks go out as commands to the AppModel and change nothing here
 * themselves: the result comes back as a change of a part, which schedules a refresh. The elapsed
 * clock has a shorter path that sets its one label. All handlers test commands_ first, because the
 * parts are gone once the model is.
 */
#include "ZentavoApp/Surfaces/MainStatusHeader.h"

#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Model/CaptureLockControlPresentation.h"
#include "ZentavoApp/Model/SessionModePresentation.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"
#include "ZentavoCore/ApplicationPolicies/RecordingControlAvailability.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <optional>

namespace zentavo::app {

using namespace surface;
using core::RecordingSessionMode;

namespace {

// Plain text is forced because Qt would otherwise guess the format: a display name that contains
// markup, such as "<b>Desk</b>", must appear as typed.
QLabel* makeLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Tab reaches the button but a mouse click does not move the focus to it. Title, colours and width
// are left to refresh(), since they depend on the session.
QPushButton* makeButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Changes the one palette role a label draws its text with and keeps the others, so it works on a
// copy of the label's present palette.
void setColour(QLabel& label, const QColor& colour) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

}  // namespace

// Builds the fixed widget tree from left to right: badge, text column, buttons. Connections come
// after the widgets they use, and the closing refresh() comes last because it writes to every
// label and button made before it.
MainStatusHeader::MainStatusHeader(AppModel& commands, const ModelParts& parts, QWidget* parent)
    : QWidget(parent),
      commands_(&commands),
      session_(parts.session),
      sources_(parts.sources),
      environment_(parts.environment),
      liveShare_(parts.liveShare),
      readiness_(parts.readiness) {
    setObjectName(QStringLiteral("mainStatusHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 18, 22, 18);
    row->setSpacing(18);

    badge_ = new StatusSymbolBadge(this);
    badge_->setObjectName(QStringLiteral("statusBadge"));
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setSpacing(7);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    statusTitle_ = makeLabel(this, "statusTitle");
    statusTitle_->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    elapsed_ = makeLabel(this, "elapsed");
    elapsed_->setFont(textFont(TextStyle::title3, QFont::Medium, true));
    setColour(*elapsed_, colour(Tint::secondary));
    titleRow->addWidget(statusTitle_);
    titleRow->addWidget(elapsed_);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    // One line: when the window is narrow the last labels give way, never the buttons.
    summaryRow_ = new SingleLineRow(14, this);
    summaryRow_->setObjectName(QStringLiteral("summaryRow"));
    // Matched by position: entry i names summary_[i], and refresh() picks the same labels through
    // Summary, so both orders must agree. One name too many does not compile, but one too few
    // leaves a null entry at the end and the last label without a name.
    constexpr std::array<const char*, summaryCount> summaryNames = {
        "modeLabel",          "displayLabel",     "sourceLabel",     "applicationLabel",
        "meetingAudioLabel",  "systemAudioLabel", "microphoneLabel", "relayLabel"};
    for (int index = 0; index < summaryCount; ++index) {
        summary_[index] = new SymbolTextLabel();
        summary_[index]->setObjectName(QLatin1String(summaryNames[index]));
        summaryRow_->addWidget(summary_[index]);
    }
    column->addWidget(summaryRow_);

    contentRow_ = new QWidget(this);
    contentRow_->setObjectName(QStringLiteral("contentRow"));
    // Ignoring the width hint keeps a long content description from pushing the column, and with
    // it the window, wider.
    contentRow_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* contentLayout = new QHBoxLayout(contentRow_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(10);
    contentDescription_ = makeLabel(contentRow_, "contentDescription");
    contentDescription_->setFont(textFont(TextStyle::caption));
    lockStatus_ = new SymbolTextLabel(contentRow_);
    lockStatus_->setObjectName(QStringLiteral("captureLockStatus"));
    contentLayout->addWidget(contentDescription_);
    contentLayout->addWidget(lockStatus_);
    contentLayout->addStretch(1);
    column->addWidget(contentRow_);
    pointerLine_ = makeLabel(this, "pointerLine");
    pointerLine_->setFont(textFont(TextStyle::caption));
    setColour(*pointerLine_, colour(Tint::secondary));
    column->addWidget(pointerLine_);
    // The column has the stretch, so spare width goes to the texts and the buttons stay together
    // at the right edge.
    row->addLayout(column, 1);

    row->addSpacing(12);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(10);
    start_ = makeButton(this, "startButton");
    pause_ = makeButton(this, "pauseButton");
    resume_ = makeButton(this, "resumeButton");
    captureLock_ = makeButton(this, "captureLockButton");
    stop_ = makeButton(this, "stopButton");
    progressRow_ = new QWidget(this);
    progressRow_->setObjectName(QStringLiteral("progressRow"));
    auto* progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    auto* spinner = new QProgressBar(progressRow_);
    spinner->setRange(0, 0);  // indeterminate
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 8);
    progressTitle_ = makeLabel(progressRow_, "progressTitle");
    setColour(*progressTitle_, colour(Tint::secondary));
    progressLayout->addWidget(spinner);
    progressLayout->addWidget(progressTitle_);
    // Progress first: it takes the place of the session buttons, beside Capture Lock.
    for (QWidget* widget : {static_cast<QWidget*>(start_), static_cast<QWidget*>(pause_), static_cast<QWidget*>(resume_),
                            progressRow_, static_cast<QWidget*>(captureLock_), static_cast<QWidget*>(stop_)}) {
        // The order of the list is the order on screen. Hidden widgets take no room in the layout,
        // so those that refresh() shows close up without gaps.
        controls->addWidget(widget);
    }
    row->addLayout(controls);

    connect(start_, &QPushButton::clicked, this, [this] {
        if (commands_) commands_->startSession();
    });
    // Pause and resume send the same command; the model decides from its own state which of the
    // two happens. The two buttons differ in their look and in when they are shown.
    connect(pause_, &QPushButton::clicked, this, [this] {
        if (commands_) commands_->pauseOrResume();
    });
    connect(resume_, &QPushButton::clicked, this, [this] {
        if (commands_) commands_->pauseOrResume();
    });
    connect(captureLock_, &QPushButton::clicked, this, [this] {
        if (commands_) commands_->toggleCaptureLock();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (commands_) commands_->stopSession();
    });
    // The start button's availability reads the sources, the audio devices and the permissions.
    // One event of the session touches several parts; the header is drawn once for all of them.
    observeParts({&parts.session, &parts.sources, &parts.audio, &parts.environment, &parts.liveShare}, this,
                 &MainStatusHeader::scheduleRefresh);
    // Pointer moves between displays have their own signal beside the observed parts, and the
    // pointer line needs them.
    connect(&parts.sources, &SourcesModel::pointerChanged, this, &MainStatusHeader::scheduleRefresh);
    // Sets the clock's text alone, so that a tick does not restyle the buttons or go through the
    // summary row.
    connect(&parts.session, &SessionModel::elapsedChanged, this, [this] {
        if (commands_) elapsed_->setText(qs(session_.formattedElapsed()));
    });
    // Called directly instead of scheduled, so the header has its texts and visibility before it
    // is first shown.
    refresh();
    // The clock's font is drawn by nothing else: its first draw (the face's load, the digits'
    // glyphs) would fall on a session's start. Drawn once unseen after the window has settled.
    QTimer::singleShot(std::chrono::seconds(1), this, [this] {
        // isHidden() reflects the header's own choice for the clock, not whether the window is
        // shown. grab() renders a hidden widget too, and the image is thrown away. With a session
        // active the clock is not hidden and needs no extra draw.
        if (elapsed_->isHidden()) (void)elapsed_->grab();
    });
}

// Draws the whole header from the present state and can be repeated at any time. The order matters
// near the end: titles and styles first, then the button widths measured from them, then
// visibility.
void MainStatusHeader::refresh() {
    if (!commands_) return;  // the model and its parts are gone
    const auto phase = session_.recordingState().phase;
    const auto& settings = sources_.settings();
    // Three modes with separate uses: selected names the start button, shown words the status
    // title and the pause, resume and stop buttons, and current decides which audio labels apply.
    const RecordingSessionMode selected = session_.selectedSessionMode();
    const RecordingSessionMode shown = shownMode(session_);
    const RecordingSessionMode current = session_.currentSessionMode();
    const core::RecordingControlAvailability controls(phase, session_.fixedDisplayRecovery().has_value());
    // Empty when there is no lock control to offer; the lock button and its status are then hidden
    // below and their old texts do not matter.
    const auto lock = CaptureLockControlPresentation::make(session_.captureLockState(), settings.sourceMode, phase,
                                                           title(environment_.shortcutSettings().toggleCaptureLock));
    const QColor secondary = colour(Tint::secondary);
    const QFont caption = textFont(TextStyle::caption);

    badge_->set(headerStatusSymbol(phase), colour(headerStatusTint(phase)));
    const std::string statusTitle = SessionModePresentation{shown}.statusTitle(phase);
    statusTitle_->setText(qs(statusTitle));
    elapsed_->setText(qs(session_.formattedElapsed()));

    // Summary row, in its order; a label that does not apply is left out.
    // The row is placed again (and the window laid out anew) only when one of its labels changed.
    bool summaryChanged = false;
    // An empty label takes the entry out of the row and leaves its old text alone. The two tests
    // stay separate statements: joined with "or", a changed text would skip setWanted() and a
    // label that applies again could stay out of the row.
    const auto setSummary = [&](Summary which, std::optional<Label> label) {
        if (label && summary_[which]->set(*label, secondary, caption)) summaryChanged = true;
        if (summaryRow_->setWanted(summary_[which], label.has_value())) summaryChanged = true;
    };
    setSummary(mode, Label{current == RecordingSessionMode::record ? std::string("Local Recording") : modeTitle(shown),
                           modeSymbol(shown)});
    setSummary(display,
               Label{session_.activeDisplay() ? session_.activeDisplay()->name : std::string("No display captured"),
                     "display"});
    setSummary(source, sourceLabel(settings.sourceMode));
    setSummary(application, core::usesApplicationSelection(settings.sourceMode)
                                ? std::optional<Label>(Label{session_.capturedApplication()
                                                                 ? session_.capturedApplication()->name
                                                                 : std::string("No app captured"),
                                                             "app"})
                                : std::nullopt);
    // Example: current is liveShare and the relay setting is off. The meeting app label is shown,
    // while system audio, microphone and relay are left out. Turning the setting on removes the
    // meeting app label, so it and the relay label are not shown together.
    const bool liveShareOnly = current == RecordingSessionMode::liveShare;
    setSummary(meetingAudio, liveShareOnly && !settings.liveAudioRelayEnabled
                                 ? std::optional<Label>(Label{"Meeting App Audio", "waveform"})
                                 : std::nullopt);
    // Outside a pure live share, audio that is switched off is still stated, as "No System Audio",
    // instead of dropping the label.
    setSummary(systemAudio, liveShareOnly ? std::nullopt
                                          : std::optional<Label>(settings.capturesSystemAudio
                                                                     ? Label{"System Audio", "speaker.wave.2"}
                                                                     : Label{"No System Audio", "speaker.slash"}));
    setSummary(microphone, liveShareOnly ? std::nullopt
                                         : std::optional<Label>(microphoneLabel(settings.capturesMicrophone,
                                                                                settings.microphoneMuted)));
    setSummary(relay, core::sharesLive(current) && settings.liveAudioRelayEnabled
                          ? std::optional<Label>(Label{
                                "Discord Audio: " + relayWord(liveShare_.discordAudioRelayState()), "waveform.badge.checkmark"})
                          : std::nullopt);
    // Runs at most once per refresh, after all labels have been set.
    if (summaryChanged) summaryRow_->relayout();

    // Third row.
    contentDescription_->setText(qs(session_.activeContentDescription()));
    setColour(*contentDescription_,
              showsWithheldContent(session_.activeContentState()) ? colour(Tint::orange) : secondary);
    if (lock) lockStatus_->set({lock->statusText, lock->systemImage}, lock->isLocked ? colour(Tint::accent) : secondary, caption);
    // Without a known display for the pointer the line says it is still detecting. The text is
    // kept up to date even while a session hides the line.
    const auto pointer = sources_.cursorDisplay(session_.diagnostics().cursorDisplayID);
    pointerLine_->setText(QStringLiteral("Pointer: ") + (pointer ? qs(pointer->name) : QStringLiteral("detecting\u2026")));

    // Primary controls.
    styleButton(*start_, startTitle(selected), modeSymbol(selected), true, colour(startTint(selected)), true);
    // Ctrl+Return starts a session from the main window (set after the title, which resets it).
    const QKeySequence startShortcut(Qt::CTRL | Qt::Key_Return);
    if (start_->shortcut() != startShortcut) start_->setShortcut(startShortcut);
    // Being shown and being enabled are separate: the phase decides further down whether the
    // button appears, readiness whether it can be clicked. A start that is blocked therefore stays
    // visible, with the reason in its tooltip.
    start_->setEnabled(readiness_.canStart());
    start_->setToolTip(qs(readiness_.startDisabledReason().value_or(startTitle(selected))));

    styleButton(*pause_, pauseTitle(shown), "pause.fill", false, QColor(), true);

    styleButton(*resume_, resumeTitle(shown), "play.fill", true, colour(Tint::accent), true);

    if (lock) {
        styleButton(*captureLock_, lock->compactActionTitle, lock->systemImage, false, QColor(), true);
        // The button itself has room for the compact title; screen readers get the other title and
        // the lock's status.
        captureLock_->setAccessibleName(qs(lock->actionTitle));
        captureLock_->setAccessibleDescription(qs(lock->statusText));
        captureLock_->setToolTip(
            qs(session_.captureLockDisabledReason(sources_.settings().sourceMode).value_or(lock->helpText)));
        captureLock_->setEnabled(session_.canToggleCaptureLock(sources_.settings().sourceMode));
    }

    styleButton(*stop_, stopTitle(shown), "stop.fill", false, QColor(), true);

    for (QPushButton* button : {start_, pause_, resume_, captureLock_, stop_}) {
        // Must follow the styling above, because the hint depends on the title and font. As a
        // minimum it keeps a narrow window from squeezing the buttons, and setting it anew lets a
        // button shrink again after a shorter title.
        button->setMinimumWidth(button->sizeHint().width());
    }
    // True in phases that allow none of the four session actions. Capture Lock is not counted, so
    // it can stand beside the progress row.
    const bool noSessionButton = !controls.canStart && !controls.canPause && !controls.canResume && !controls.canStop;
    // The content row needs an active session and the pointer line needs none, so at most one of
    // them is shown. The lock status sits inside the content row and thus needs both a lock and an
    // active session, whereas the lock button needs just the lock.
    setVisibilities(*this, {{elapsed_, session_.isSessionActive()},
                            {contentRow_, session_.isSessionActive()},
                            {pointerLine_, !session_.isSessionActive() && core::usesAllowedDisplaySelection(settings.sourceMode)},
                            {lockStatus_, lock.has_value()},
                            {start_, controls.canStart},
                            {pause_, controls.canPause},
                            {resume_, controls.canResume},
                            {captureLock_, lock.has_value()},
                            {stop_, controls.canStop},
                            {progressRow_, noSessionButton}});
    progressTitle_->setText(qs(statusTitle));
    progressRow_->setAccessibleName(qs(statusTitle + " in progress"));
}

}  // namespace zentavo::app
