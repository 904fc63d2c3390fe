/*
 * Shows the running session on the overlay strip and turns clicks on it into commands to the
 * application model. Data flows one way: the session, source and environment parts report changes,
 * refresh passes them on while the strip is visible, and rebuild reads the parts again and sets
 * the widgets. A click changes no widget itself; the new look comes with the next report. The
 * factory at the end ties such a view to an OverlayPanelController through hooks that hold the
 * model weakly, so they can still be called after the model has gone.
 */
#include "ZentavoApp/Overlay/RecordingOverlayView.h"

#include "ZentavoApp/Shell/MainWindowPresenter.h"

#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Model/CaptureLockControlPresentation.h"
#include "ZentavoApp/Model/SessionModePresentation.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"
#include "ZentavoApp/Surfaces/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentavo::app {

using namespace surface;
using core::RecordingPhase;
using core::RecordingSessionMode;

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Names of windows or applications may contain markup characters; plain text shows them
    // literally instead of letting Qt detect rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QToolButton* makeOverlayButton(QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);  // borderless
    // The panel never takes the keyboard focus, so neither do its buttons.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(18, 18));
    return button;
}

}  // namespace

// The model is held through a QPointer that clears itself, but the parts are plain references that
// go with it. Code that runs later must therefore test commands_ before it touches session_,
// sources_ or environment_.
RecordingOverlayView::RecordingOverlayView(AppModel& commands, const SessionModel& session, const SourcesModel& sources,
                                           const EnvironmentModel& environment, QWidget* parent)
    : QWidget(parent), commands_(&commands), session_(session), sources_(sources), environment_(environment) {
    setObjectName(QStringLiteral("recordingOverlayView"));
    setFixedSize(OverlayPanel::contentSize);
    setAccessibleName(QStringLiteral("Zentavo Session Controls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);

    dot_ = new Dot(10, this);
    dot_->setObjectName(QStringLiteral("statusDot"));
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    auto* block = new QVBoxLayout();
    block->setSpacing(2);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    statusTitle_ = makeLabel(this, "statusTitle", textFont(TextStyle::caption, QFont::DemiBold), palette().color(QPalette::WindowText));
    elapsed_ = makeLabel(this, "elapsed", textFont(TextStyle::title3, QFont::DemiBold, true), palette().color(QPalette::WindowText));
    first->addWidget(statusTitle_);
    first->addWidget(elapsed_);
    first->addStretch(1);
    // Equal stretches above and below keep the three text lines centred vertically in the strip.
    block->addStretch(1);
    block->addLayout(first);
    contentDescription_ = makeLabel(this, "contentDescription", textFont(TextStyle::caption), colour(Tint::secondary));
    sourceDetail_ = makeLabel(this, "sourceDetail", textFont(TextStyle::caption2), colour(Tint::tertiary));
    for (QLabel* line : {contentDescription_, sourceDetail_}) {
        line->setMaximumWidth(300);
        // Ignoring the text's own width lets a long title be cut short; otherwise its size hint
        // would press on the fixed-width strip and squeeze the buttons.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    block->addWidget(contentDescription_);
    block->addWidget(sourceDetail_);
    block->addStretch(1);
    row->addLayout(block, 1);
    row->addSpacing(6);

    sourceBadge_ = new QLabel(this);
    sourceBadge_->setObjectName(QStringLiteral("sourceBadge"));
    row->addWidget(sourceBadge_);

    captureLock_ = makeOverlayButton(this, "captureLockButton");
    captureLock_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    captureLock_->setMaximumWidth(135);
    microphone_ = makeOverlayButton(this, "microphoneButton");
    pauseResume_ = makeOverlayButton(this, "pauseResumeButton");
    stop_ = makeOverlayButton(this, "stopButton");
    for (QToolButton* button : {captureLock_, microphone_, pauseResume_, stop_}) row->addWidget(button);

    // Each click handler tests the model first, so a click after the model has gone does nothing.
    // Passing this as the context ends the connection with the view.
    connect(captureLock_, &QToolButton::clicked, this, [this] {
        if (commands_) commands_->toggleCaptureLock();
    });
    connect(microphone_, &QToolButton::clicked, this, [this] {
        if (commands_) commands_->toggleMicrophoneMute();
    });
    connect(pauseResume_, &QToolButton::clicked, this, [this] {
        if (commands_) commands_->pauseOrResume();
    });
    connect(stop_, &QToolButton::clicked, this, [this] {
        if (commands_) commands_->stopSession();
    });
    observeParts({&session, &sources, &environment}, this, &RecordingOverlayView::refresh);
    connect(&sources, &SourcesModel::pointerChanged, this, &RecordingOverlayView::refresh);
    // A tick of the clock sets one label instead of running a full rebuild. It bypasses refresh,
    // so it also runs while the strip is hidden.
    connect(&session, &SessionModel::elapsedChanged, this, [this] {
        if (commands_) elapsed_->setText(qs(session_.formattedElapsed()));
    });
    // Drawn once as it is made (ahead of the first session), so its first show finds its
    // symbols drawn.
    rebuild();
}

void RecordingOverlayView::refresh() {
    // Hidden between sessions, the panel would otherwise follow every change of the sources and
    // the session's first steps, several a turn; it is brought up to date as it shows.
    if (isVisible()) rebuild();
}

void RecordingOverlayView::showEvent(QShowEvent* event) {
    // Catches up with the changes refresh skipped while the strip was hidden, before the first
    // paint.
    rebuild();
    QWidget::showEvent(event);
}

// Sets the widgets from the current state without comparing with what they showed before, so it
// can run at any time and any number of times once the constructor has made them all.
void RecordingOverlayView::rebuild() {
    if (!commands_) return;  // the model and its parts are gone
    const auto phase = session_.recordingState().phase;
    const auto& settings = sources_.settings();
    const RecordingSessionMode mode = shownMode(session_);
    // Empty when there is no lock control to show for this state; the button is then hidden and
    // the lock texts below stay unset.
    const auto lock = CaptureLockControlPresentation::make(session_.captureLockState(), settings.sourceMode, phase,
                                                           title(environment_.shortcutSettings().toggleCaptureLock));
    const QColor secondary = colour(Tint::secondary);

    // Only a paused session turns the dot orange; every other phase leaves it red.
    dot_->setColour(colour(phase == RecordingPhase::paused ? Tint::orange : Tint::red), true);
    statusTitle_->setText(qs(SessionModePresentation{mode}.statusTitle(phase)));
    elapsed_->setText(qs(session_.formattedElapsed()));
    contentDescription_->setText(qs(session_.activeContentDescription()));

    SourceDetailInputs inputs;
    inputs.sourceMode = settings.sourceMode;
    inputs.frontmostApplication = sources_.frontmostApplication();
    inputs.frontmostApplicationIsSelected = sources_.frontmostApplicationIsSelected();
    inputs.capturedApplication = session_.capturedApplication();
    inputs.currentCursorDisplay = sources_.cursorDisplay(session_.diagnostics().cursorDisplayID);
    inputs.activeDisplay = session_.activeDisplay();
    if (lock) {
        inputs.captureLockStatusText = lock->statusText;
        // A reason why the lock cannot be used takes the place of the general help, here and in
        // the button's tooltip, so the two agree.
        inputs.captureLockHelp =
            session_.captureLockDisabledReason(sources_.settings().sourceMode).value_or(lock->helpText);
    }
    sourceDetail_->setText(qs(overlaySourceDetail(inputs)));
    sourceDetail_->setToolTip(qs(overlaySourceDetailHelp(inputs)));

    const Label source = sourceLabel(settings.sourceMode);
    // Drawn at the screen's pixel ratio to stay sharp: at a ratio of 2 a 14-point symbol needs 28
    // pixels.
    sourceBadge_->setPixmap(SystemSymbol::pixmap(source.symbol, secondary, 14, devicePixelRatioF()));
    sourceBadge_->setToolTip(qs(source.text));
    sourceBadge_->setAccessibleName(qs(source.text));

    // The layout gives a hidden button no room, so the remaining buttons close up.
    captureLock_->setVisible(lock.has_value());
    if (lock) {
        const QColor lockColour = lock->isLocked ? colour(Tint::accent) : secondary;
        // A tool button takes a single & as the mark of a shortcut letter and drops it. Doubled,
        // "A & B" becomes "A && B" and is shown as "A & B".
        captureLock_->setText(qs(lock->overlayTitle).replace(QLatin1Char('&'), QStringLiteral("&&")));
        captureLock_->setIcon(SystemSymbol::icon(lock->systemImage, lockColour, 18));
        // The icon carries its own tint, so the text needs the same colour through the palette to
        // match it.
        QPalette palette = captureLock_->palette();
        palette.setColor(QPalette::ButtonText, lockColour);
        captureLock_->setPalette(palette);
        captureLock_->setEnabled(session_.canToggleCaptureLock(sources_.settings().sourceMode));
        captureLock_->setAccessibleName(qs(lock->actionTitle));
        captureLock_->setAccessibleDescription(qs(lock->statusText));
        captureLock_->setToolTip(
            qs(session_.captureLockDisabledReason(sources_.settings().sourceMode).value_or(lock->helpText)));
    }

    const QColor text = palette().color(QPalette::WindowText);
    const bool muted = settings.microphoneMuted;
    microphone_->setIcon(SystemSymbol::icon(muted ? "mic.slash.fill" : "mic.fill", text, 18));
    // An icon cannot be asked which symbol it was drawn from, so the name is kept beside it as a
    // property. Both must use the same condition.
    microphone_->setProperty("symbol", QString::fromLatin1(muted ? "mic.slash.fill" : "mic.fill"));
    // Being muted does not disable the button, or the user could not unmute. It is off when the
    // settings capture no microphone, and throughout a live share.
    microphone_->setEnabled(settings.capturesMicrophone &&
                            session_.currentSessionMode() != RecordingSessionMode::liveShare);
    // The icon shows the present state while the title names what a click does: a muted microphone
    // has the slashed symbol and the title "Unmute Microphone".
    const QString micTitle = muted ? QStringLiteral("Unmute Microphone") : QStringLiteral("Mute Microphone");
    microphone_->setAccessibleName(micTitle);
    microphone_->setToolTip(micTitle);

    const bool paused = phase == RecordingPhase::paused;
    // Here the icon shows the action, unlike the microphone's: a paused session gets the play
    // symbol and the resume title.
    pauseResume_->setIcon(SystemSymbol::icon(paused ? "play.fill" : "pause.fill", text, 18));
    pauseResume_->setProperty("symbol", QString::fromLatin1(paused ? "play.fill" : "pause.fill"));
    // Phases other than recording and paused disable the button, though it still shows the pause
    // symbol. A fixed-display recovery disables it in those two phases as well.
    pauseResume_->setEnabled((phase == RecordingPhase::recording || paused) && !session_.fixedDisplayRecovery());
    const QString pauseTitleText = qs(paused ? resumeTitle(mode) : pauseTitle(mode));
    pauseResume_->setAccessibleName(pauseTitleText);
    pauseResume_->setToolTip(pauseTitleText);

    stop_->setIcon(SystemSymbol::icon("stop.fill", colour(Tint::red), 18));
    stop_->setEnabled(session_.canStop());
    const QString stopTitleText = qs(stopTitle(mode));
    stop_->setAccessibleName(stopTitleText);
    stop_->setToolTip(stopTitleText);
}

void RecordingOverlayView::paintEvent(QPaintEvent*) {
    // A light material card with a faint inner border; the panel's mask rounds the corners.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset puts the centre of the one-pixel border on pixel centres. On the 600 by
    // 78 strip the path runs from 0.5 to 599.5 across, so the line covers the outermost pixels
    // fully instead of losing half its width at the edge.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), OverlayPanel::cornerRadius, OverlayPanel::cornerRadius);
    painter.fillPath(card, palette().color(QPalette::Window).lighter(104));
    // Taken from the text colour at 12 percent opacity, so the border stays faint but visible on
    // light and dark palettes alike.
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12f);
    painter.setPen(QPen(border, 1));
    painter.drawPath(card);
}

// The controller and its panel keep defaults as a plain pointer and use it whenever the panel
// moves, so it must outlive them. Null is accepted and means the panel's place is neither saved
// nor restored.
std::shared_ptr<OverlayPanelController> makeOverlayPanelController(AppModel& model, platform::UserDefaults* defaults) {
    QPointer<AppModel> weak(&model);
    OverlayPanelController::Hooks hooks;
    hooks.makeContent = [weak]() -> QWidget* {
        AppModel* current = weak.data();
        if (current == nullptr) return nullptr;
        // Made without a parent; OverlayPanel::setContent takes it over and from then on owns it.
        return new RecordingOverlayView(*current, current->session(), current->sources(), current->environment());
    };
    hooks.activeDisplay = [weak]() {
        std::optional<core::DisplayDescriptor> display;
        // With the model gone the result is empty, and the controller leaves the panel where it
        // is.
        if (const AppModel* current = weak.data()) display = current->session().activeDisplay();
        return display;
    };
    hooks.modelExists = [weak] { return !weak.isNull(); };
    hooks.keepClear = []() -> std::optional<QRect> {
        const QWidget* window = MainWindowPresenter::shared().window();
        // Qt still counts a minimised window as visible, so that state is tested separately;
        // otherwise the panel would avoid a header nobody can see.
        if (window == nullptr || !window->isVisible() || window->isMinimized()) return std::nullopt;
        // The header is found by its object name. If that name changes in the main window, this
        // finds nothing, and the panel goes back to the top centre even when it covers the header.
        const auto* header = window->findChild<const QWidget*>(QStringLiteral("mainStatusHeader"));
        if (header == nullptr || !header->isVisible()) return std::nullopt;
        // Converted to global coordinates, because the controller compares it with a place on the
        // screen's available area.
        return QRect(header->mapToGlobal(QPoint(0, 0)), header->size());
    };
    return std::make_shared<OverlayPanelController>(std::move(hooks), defaults);
}

}  // namespace zentavo::app
