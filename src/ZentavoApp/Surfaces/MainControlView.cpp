/*
 * Builds the content of the main window: the status header, the session-output picker, display
 * recovery, first-run setup, the dismissible banners and a slot for the settings panel. Each view
 * reads the model's parts in its own refresh(), run once at construction and again when an
 * observed part changes. Clicks go the other way, as commands to the application model, and the
 * views follow once the parts change. The parts are held as plain references, so each refresh()
 * first checks the guarded model pointer and leaves them alone when the model is gone.
 */
#include "ZentavoApp/Surfaces/MainControlView.h"

#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Concurrency/Task.h"
#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Surfaces/MainStatusHeader.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"
#include "ZentavoApp/Surfaces/SystemSymbol.h"
#include "ZentavoCore/ApplicationPolicies/FirstRunState.h"
#include "ZentavoCore/ApplicationPolicies/PermissionPresentation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentavo::app {

using namespace surface;
using core::PermissionKind;
using core::PermissionPresentationAction;
using core::PermissionStatus;
using core::RecordingSessionMode;

namespace {

// Sets both text roles on a copy of the widget's palette, so the helper works for labels and for
// buttons; the other roles keep their colours.
void setColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget.setPalette(palette);
}

// `wrapping`: a label whose text breaks into lines.
QLabel* makeLabel(QWidget* parent, const char* name, const QFont& font, bool wrapping = false) {
    QLabel* label = wrapping ? new WrappingLabel(parent) : new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Plain text keeps characters such as < in a message from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QPushButton* linkButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The colours come from the palette, so the button follows the theme. The disabled rule is
    // needed because the link colour would otherwise also apply to a button that cannot be
    // clicked.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: palette(link); }"
                                         "QPushButton:disabled { color: palette(mid); }"));
    return button;
}

// Starts an environment refresh on the main actor and returns without waiting for it. A null model
// is accepted and does nothing.
void recheck(AppModel* model) {
    QPointer<AppModel> weak(model);
    Task<>::spawn(
        [weak]() -> asio::awaitable<void> {
            // Checked when the task runs, not when it is spawned, since the model may have been
            // destroyed in between.
            if (AppModel* current = weak.data()) co_await current->refreshEnvironment();
        },
        MainActor::shared().executor());
}

const char* modeObjectName(RecordingSessionMode mode) {
    switch (mode) {
    case RecordingSessionMode::record: return "modeRecord";
    case RecordingSessionMode::liveShare: return "modeLiveShare";
    case RecordingSessionMode::recordAndLiveShare: return "modeRecordAndLive";
    }
    return "mode";
}

// One permission's line in the first-run view: its status with a symbol, and one action.
class PermissionSummary final : public QWidget {
public:
    // Sets up the widgets and the click connection only; the text, colour and action arrive with
    // set(). The connection is made once, because perform() looks up the current action at the
    // time of the click.
    PermissionSummary(QWidget* parent, PermissionKind kind) : QWidget(parent), kind_(kind) {
        setObjectName(kind == PermissionKind::screenRecording ? QStringLiteral("screenRecordingSummary")
                                                              : QStringLiteral("microphoneSummary"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        status_ = new SymbolTextLabel(this);
        status_->setObjectName(QStringLiteral("status"));
        action_ = linkButton(this, "action");
        column->addWidget(status_);
        column->addWidget(action_, 0, Qt::AlignLeft);
        connect(action_, &QPushButton::clicked, this, [this] { perform(); });
    }

    // Shows a new state and remembers what the button will do. The model is kept through a guarded
    // pointer, because a click can come long after this call. `enabled` affects the button alone;
    // the status line and the tool tip are shown either way.
    void set(AppModel& model, const core::PermissionPresentation& presentation, bool granted, bool enabled) {
        model_ = &model;
        action = presentation.action;
        setToolTip(qs(presentation.guidance));
        QFont font = textFont(TextStyle::subheadline, QFont::Medium);
        status_->set({core::title(kind_) + ": " + presentation.statusText, granted ? "checkmark.circle.fill" : "circle.dashed"},
                     palette().color(QPalette::WindowText), font);
        // The symbol alone carries the colour.
        status_->set({core::title(kind_) + ": " + presentation.statusText, granted ? "checkmark.circle.fill" : "circle.dashed"},
                     colour(granted ? Tint::green : Tint::orange), font);
        // Comes after the tinted set() so that the text ends in the normal window colour and only
        // the symbol shows green or orange.
        setColour(status_->textLabel(), palette().color(QPalette::WindowText));
        const auto title = core::title(presentation.action);
        // An action without a title has nothing to offer, so its button is hidden; the empty text
        // below is then not seen.
        action_->setVisible(title.has_value());
        action_->setText(qs(title.value_or(std::string())));
        action_->setEnabled(enabled);
    }

    // Written by set() and read by perform(). It starts as none, so a click before the first set()
    // has no effect.
    PermissionPresentationAction action = PermissionPresentationAction::none;

private:
    void perform() {
        AppModel* model = model_.data();
        if (model == nullptr) return;
        // A summary serves one of two permissions, so whatever is not screen recording is handled
        // as the microphone in the branches below.
        const bool screen = kind_ == PermissionKind::screenRecording;
        switch (action) {
        case PermissionPresentationAction::requestPermission:
            if (screen) {
                model->requestScreenPermission();
            } else {
                model->requestMicrophonePermission();
            }
            break;
        case PermissionPresentationAction::openSystemSettings:
            if (screen) {
                model->permissionManager()->openScreenRecordingSettings();
            } else {
                model->permissionManager()->openMicrophoneSettings();
            }
            break;
        case PermissionPresentationAction::recheck: recheck(model); break;
        case PermissionPresentationAction::restartApplication: QCoreApplication::quit(); break;
        case PermissionPresentationAction::none: break;
        }
    }

    PermissionKind kind_;
    QPointer<AppModel> model_;
    SymbolTextLabel* status_;
    QPushButton* action_;
};

}  // namespace

// ----- session-output picker

SessionModePicker::SessionModePicker(AppModel& commands, const SessionModel& session, const LiveShareModel& liveShare,
                                     QWidget* parent)
    : QGroupBox(QStringLiteral("Session Output"), parent),
      commands_(&commands),
      session_(session),
      liveShare_(liveShare) {
    setObjectName(QStringLiteral("sessionModePicker"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(9);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("modeSegments"));
    segments->setAccessibleName(QStringLiteral("Output"));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    modes_ = new QButtonGroup(this);
    // In an exclusive group a click on the checked segment leaves it checked, so one mode stays
    // selected.
    modes_->setExclusive(true);
    for (RecordingSessionMode mode : {RecordingSessionMode::record, RecordingSessionMode::liveShare,
                                      RecordingSessionMode::recordAndLiveShare}) {
        auto* segment = new QPushButton(qs(modeTitle(mode)), segments);
        segment->setObjectName(QLatin1String(modeObjectName(mode)));
        segment->setCheckable(true);
        segment->setIcon(SystemSymbol::icon(modeSymbol(mode), palette().color(QPalette::ButtonText), 16));
        // The mode's numeric value is the button's id. The click handler casts the id back to the
        // mode, and refresh() finds the segment by the same number.
        modes_->addButton(segment, static_cast<int>(mode));
        segmentRow->addWidget(segment);
    }
    row->addWidget(segments);
    liveWindow_ = new QPushButton(this);
    liveWindow_->setObjectName(QStringLiteral("liveWindowButton"));
    row->addWidget(liveWindow_);
    row->addStretch(1);
    column->addLayout(row);
    explanation_ = makeLabel(this, "modeExplanation", textFont(TextStyle::caption), true);
    setColour(*explanation_, colour(Tint::secondary));
    column->addWidget(explanation_);

    // idClicked comes from clicks and not from setChecked(), so refresh() can move the selection
    // without sending a command back to the model.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) {
        if (commands_) commands_->setSelectedSessionMode(static_cast<RecordingSessionMode>(id));
    });
    // The button toggles the window according to the model's flag at the time of the click, not
    // according to the button's text.
    connect(liveWindow_, &QPushButton::clicked, this, [this] {
        AppModel* m = commands_.data();
        if (m == nullptr) return;
        if (!liveShare_.isLiveOutputWindowVisible()) {
            m->showLiveOutputWindow();
            return;
        }
        // The window a meeting application shares is never hidden during a session.
        const auto& live = m->liveOutputController();
        // Hiding needs all three: no active session, an existing controller, and an output that is
        // not live. If one is missing the click changes nothing. The session state is tested here
        // as well as in refresh(), which only sets the button's enabled state.
        if (!session_.isSessionActive() && live && !live->isLive()) {
            live->hideWindow();
            // refresh() takes the button's text, icon and visibility from this flag, so it has to
            // follow the hidden window.
            m->setLiveOutputWindowVisible(false);
        }
    });
    observeParts({&session, &liveShare}, this, &SessionModePicker::refresh);
    refresh();
}

// Any of three reasons is enough. The selected and the active mode are tested separately because
// they are separate values and the active one may be absent. The last test keeps the button for a
// window that is still open after the user has switched to recording alone, so that it can still
// be hidden.
bool SessionModePicker::shouldOfferLiveWindowControl(const SessionModel& session, const LiveShareModel& liveShare) {
    if (core::sharesLive(session.selectedSessionMode())) return true;
    if (session.activeSessionMode() && core::sharesLive(*session.activeSessionMode())) return true;
    return liveShare.isLiveOutputWindowVisible();
}

void SessionModePicker::refresh() {
    if (!commands_) return;  // the model and its parts are gone
    const RecordingSessionMode selected = session_.selectedSessionMode();
    // button() gives null for an id the group does not know, and a segment that is already checked
    // is left alone.
    if (QAbstractButton* segment = modes_->button(static_cast<int>(selected)); segment && !segment->isChecked()) {
        segment->setChecked(true);
    }
    // The lock begins while the session is still starting, so the mode cannot change between the
    // click on start and the active session.
    const bool locked = session_.isSessionActive() || session_.isStartingSession();
    for (QAbstractButton* segment : modes_->buttons()) segment->setEnabled(!locked);
    explanation_->setText(qs(modeExplanation(selected)));

    // Asked again on each refresh, because a change of mode or of the window's visibility can add
    // or remove the button.
    liveWindow_->setVisible(shouldOfferLiveWindowControl(session_, liveShare_));
    const bool visible = liveShare_.isLiveOutputWindowVisible();
    liveWindow_->setText(visible ? QStringLiteral("Hide Live Window") : QStringLiteral("Show Live Window"));
    liveWindow_->setIcon(SystemSymbol::icon(visible ? "eye.slash" : "macwindow", palette().color(QPalette::ButtonText), 16));
    // Only hiding is blocked during a session: a visible window disables the button, while a
    // hidden one can still be shown.
    liveWindow_->setEnabled(!(visible && session_.isSessionActive()));
    liveWindow_->setToolTip(session_.isSessionActive()
                                ? QStringLiteral("The shared window stays visible until live sharing ends.")
                                : QStringLiteral("Show or hide the window selected in your meeting app."));
}

// ----- first run

FirstRunView::FirstRunView(AppModel& commands, const ModelParts& parts, QWidget* parent)
    : QGroupBox(parent), commands_(&commands), environment_(parts.environment), readiness_(parts.readiness) {
    setObjectName(QStringLiteral("firstRunView"));
    setAccessibleName(QStringLiteral("First-run permission setup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* welcome = makeLabel(this, "welcome", textFont(TextStyle::headline));
    welcome->setText(QStringLiteral("Welcome to Zentavo"));
    auto* intro = makeLabel(this, "introduction", textFont(TextStyle::caption), true);
    intro->setText(QStringLiteral("Zentavo can save a continuous local MP4, broadcast a dedicated window to your meeting app, "
                                  "or do both while enforcing the same source and privacy rules."));
    setColour(*intro, colour(Tint::secondary));
    texts->addWidget(welcome);
    texts->addWidget(intro);
    header->addLayout(texts, 1);
    header->addSpacing(12);
    complete_ = new QPushButton(this);
    complete_->setObjectName(QStringLiteral("startUsingButton"));
    styleButton(*complete_, "Start Using Zentavo", "", true, colour(Tint::accent), false);
    complete_->setIcon(QIcon());
    header->addWidget(complete_, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* permissions = new QHBoxLayout();
    permissions->setSpacing(14);
    screenSummary_ = new PermissionSummary(this, PermissionKind::screenRecording);
    microphoneSummary_ = new PermissionSummary(this, PermissionKind::microphone);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedHeight(44);
    auto* recheckButton = new QPushButton(QStringLiteral("Recheck"), this);
    recheckButton->setObjectName(QStringLiteral("recheckButton"));
    permissions->addWidget(screenSummary_);
    permissions->addWidget(divider);
    permissions->addWidget(microphoneSummary_);
    permissions->addStretch(1);
    permissions->addWidget(recheckButton);
    column->addLayout(permissions);

    microphoneMessage_ = new SymbolTextLabel(this);
    microphoneMessage_->setObjectName(QStringLiteral("microphoneAvailability"));
    column->addWidget(microphoneMessage_);

    connect(complete_, &QPushButton::clicked, this, [this] {
        AppModel* m = commands_.data();
        // The button's enabled state dates from the last refresh, so readiness is asked again
        // before the setup is marked as completed.
        if (m == nullptr || !readiness_.canCompleteFirstRun()) return;
        m->setFirstRunCompleted(true);  // also stores the flag under "Zentavo.FirstRunCompleted.v2"
    });
    // A null pointer may be passed here; recheck() copes with it.
    connect(recheckButton, &QPushButton::clicked, this, [this] { recheck(commands_.data()); });
    // readiness_ is not in this list; refresh() reads its answers anew whenever one of these four
    // parts changes.
    observeParts({&parts.environment, &parts.sources, &parts.audio, &parts.session}, this, &FirstRunView::refresh);
    refresh();
}

void FirstRunView::refresh() {
    AppModel* commands = commands_.data();
    if (commands == nullptr) return;  // the model and its parts are gone
    const auto& permissions = environment_.permissions();
    // The state is built afresh from the stored flag, both permissions and the microphone setting
    // of the effective start settings, so the next required permission follows a change in any of
    // them.
    const core::FirstRunState state(environment_.firstRunCompleted(), permissions.screenRecording,
                                    permissions.microphone, readiness_.effectiveStartSettings().capturesMicrophone);
    const auto next = state.nextRequiredPermission();
    // Shared by both summaries, so that they follow the same rule for enabling the button.
    const auto fill = [&](QWidget* widget, PermissionKind kind, PermissionStatus status, bool attempted, bool restart) {
        const core::PermissionPresentation presentation(kind, status, attempted, restart);
        // Requests are made in order: a request button works only when its permission is the next
        // required one. If screen recording is next, the microphone's request button is disabled,
        // but an action such as opening the system settings would stay enabled.
        const bool enabled = presentation.action != PermissionPresentationAction::requestPermission || next == kind;
        // The cast holds because the constructor creates both summaries as PermissionSummary; pass
        // no other widget to fill.
        static_cast<PermissionSummary*>(widget)->set(*commands, presentation, status == PermissionStatus::granted,
                                                     enabled);
    };
    fill(screenSummary_, PermissionKind::screenRecording, permissions.screenRecording,
         environment_.screenPermissionRequestAttempted(), environment_.screenPermissionNeedsRestart());
    // The microphone never waits for a restart.
    fill(microphoneSummary_, PermissionKind::microphone, permissions.microphone,
         environment_.microphonePermissionRequestAttempted(), false);
    complete_->setEnabled(readiness_.canCompleteFirstRun());
    const auto message = readiness_.microphoneAvailabilityMessage();
    // Without a message the label is hidden and keeps its old text, which is replaced before it
    // shows again.
    microphoneMessage_->setVisible(message.has_value());
    if (message) microphoneMessage_->set({*message, "exclamationmark.triangle"}, colour(Tint::orange), textFont(TextStyle::caption));
}

// ----- fixed-display recovery

FixedDisplayRecoveryView::FixedDisplayRecoveryView(AppModel& commands, const SessionModel& session, QWidget* parent)
    : QGroupBox(parent), commands_(&commands), session_(session) {
    setObjectName(QStringLiteral("fixedDisplayRecoveryView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(SystemSymbol::pixmap("display.trianglebadge.exclamationmark", colour(Tint::orange), 26, devicePixelRatioF()));
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* title = makeLabel(this, "recoveryTitle", textFont(TextStyle::headline));
    title->setText(QStringLiteral("Fixed display disconnected"));
    auto* detail = makeLabel(this, "recoveryDetail", textFont(TextStyle::caption), true);
    detail->setText(QStringLiteral("Recording is paused to avoid silently capturing another display. Choose where to continue."));
    setColour(*detail, colour(Tint::secondary));
    texts->addWidget(title);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    replacement_ = new QComboBox(this);
    replacement_->setObjectName(QStringLiteral("replacementDisplay"));
    replacement_->setAccessibleName(QStringLiteral("Replacement Display"));
    replacement_->setFixedWidth(210);
    replacement_->setPlaceholderText(QStringLiteral("Replacement Display"));
    continue_ = new QPushButton(this);
    continue_->setObjectName(QStringLiteral("continueRecordingButton"));
    styleButton(*continue_, "Continue Recording", "", true, colour(Tint::accent), false);
    continue_->setIcon(QIcon());
    connectDisplay_ = makeLabel(this, "connectDisplay", QApplication::font());
    connectDisplay_->setText(QStringLiteral("Connect a display to continue"));
    setColour(*connectDisplay_, colour(Tint::secondary));
    row->addWidget(replacement_);
    row->addWidget(continue_);
    row->addWidget(connectDisplay_);

    // currentIndexChanged also fires when code changes the box. filling_ keeps refresh() from
    // sending its own changes to the model as if the user had chosen, and a negative index means
    // that nothing is selected.
    connect(replacement_, &QComboBox::currentIndexChanged, this, [this](int index) {
        AppModel* m = commands_.data();
        if (filling_ || m == nullptr || index < 0) return;
        // A choice made after the model cleared its recovery is dropped by the model.
        m->setFixedDisplayRecoverySelection(replacement_->itemData(index).toUInt());
    });
    connect(continue_, &QPushButton::clicked, this, [this] {
        // Sends no display along: the model already holds the selection from the handler above.
        if (commands_) commands_->continueFixedDisplayRecovery();
    });
    observeParts({&session}, this, &FixedDisplayRecoveryView::refresh);
    refresh();
}

void FixedDisplayRecoveryView::refresh() {
    if (!commands_) return;  // the model and its parts are gone
    const auto& recovery = session_.fixedDisplayRecovery();
    // The old contents stay in place meanwhile; MainControlView::refresh() hides the holder around
    // this view.
    if (!recovery) return;  // the main window content removes the view
    const bool hasDisplays = !recovery->availableDisplays.empty();
    // Either the box and its button show, or the request to connect a display, never both.
    replacement_->setVisible(hasDisplays);
    continue_->setVisible(hasDisplays);
    connectDisplay_->setVisible(!hasDisplays);
    // Must be set before clear() and addItem(), since both can change the current index, and must
    // stay set until the model's selection is in place.
    filling_ = true;
    // The list is rebuilt for another recovery or another number of displays. Otherwise the items
    // stay and only the selection below is updated.
    if (replacement_->count() != static_cast<int>(recovery->availableDisplays.size()) || shownRecovery_ != recovery->id()) {
        replacement_->clear();
        // The display's id travels as item data; the change handler reads it back with toUInt()
        // and findData() looks it up below.
        for (const auto& display : recovery->availableDisplays) replacement_->addItem(qs(display.name), display.id);
        shownRecovery_ = recovery->id();
    }
    // The selection follows the model's context; the view never chooses a display itself.
    const int index = recovery->selectedDisplayID ? replacement_->findData(*recovery->selectedDisplayID) : -1;
    // An index of -1 leaves the box without a selection, so it shows its placeholder. That happens
    // with no selected display and also when the selected id is not among the items.
    replacement_->setCurrentIndex(index);
    filling_ = false;
    // Follows the model's selection, so the button stays disabled until the model has a display to
    // continue on.
    continue_->setEnabled(recovery->selectedDisplayID.has_value());
}

// ----- error banner

ErrorBanner::ErrorBanner(QWidget* parent, std::function<void()> dismiss) : QWidget(parent) {
    setObjectName(QStringLiteral("errorBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(SystemSymbol::pixmap("exclamationmark.triangle.fill", colour(Tint::orange), 16, devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignTop);
    message_ = makeLabel(this, "errorMessage", textFont(TextStyle::callout), true);
    // Lets the user select the message and copy it, with the mouse or the keyboard.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(message_, 1);
    auto* dismissButton = linkButton(this, "dismissButton");
    dismissButton->setText(QStringLiteral("Dismiss"));
    row->addWidget(dismissButton, 0, Qt::AlignTop);
    // The banner does not hide itself; it only calls back, and its owner decides when it
    // disappears. The callback is called without a test, so it must not be empty.
    connect(dismissButton, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
}

void ErrorBanner::setMessage(const std::string& message) {
    message_->setText(qs(message));
    // The banner carries the message as its own accessible name too, so assistive technology can
    // announce it without going into the label.
    setAccessibleName(qs(message));
}

void ErrorBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour(Tint::orange);
    // A 9 percent tint lets the window background show through, so the text on top stays readable.
    fill.setAlphaF(0.09f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, fill);
}

// ----- main window content

MainControlView::MainControlView(AppModel& commands, const ModelParts& parts, QWidget* parent)
    : QWidget(parent),
      commands_(&commands),
      session_(parts.session),
      environment_(parts.environment),
      output_(parts.output) {
    setObjectName(QStringLiteral("mainControlView"));
    setMinimumSize(820, 720);
    setAutoFillBackground(true);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    header_ = new MainStatusHeader(commands, parts, this);
    picker_ = new SessionModePicker(commands, parts.session, parts.liveShare, this);
    recovery_ = new FixedDisplayRecoveryView(commands, parts.session, this);
    firstRun_ = new FirstRunView(commands, parts, this);
    // Dismissing clears the error in the model alone. The banner goes away when refresh() finds no
    // presented error, so view and model cannot disagree. The two notices below work in the same
    // way.
    error_ = new ErrorBanner(this, [this] {
        if (commands_) commands_->setPresentedError(std::nullopt);
    });
    settingsReset_ = new ErrorBanner(this, [this] {
        if (commands_) commands_->dismissSettingsResetNotice();
    });
    // Replaces the name given by the ErrorBanner constructor. This has to happen before padded()
    // runs, which derives the holder's name from it: settingsResetNotice gives
    // settingsResetNoticeHolder.
    settingsReset_->setObjectName(QStringLiteral("settingsResetNotice"));
    settingsWrite_ = new ErrorBanner(this, [this] {
        if (commands_) commands_->dismissSettingsWriteNotice();
    });
    settingsWrite_->setObjectName(QStringLiteral("settingsWriteNotice"));
    // Wraps a view in a holder that carries its margins, here 20 at the sides and the given space
    // below. Hiding the holder takes the margins away with the view, so a hidden banner leaves no
    // gap in the column.
    const auto padded = [this](QWidget* widget, int bottom) {
        auto* holder = new QWidget(this);
        holder->setObjectName(widget->objectName() + QStringLiteral("Holder"));
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(20, 0, 20, bottom);
        // Adding the view to this layout makes the holder its parent, which is why refresh()
        // reaches the holder through parentWidget().
        box->addWidget(widget);
        return holder;
    };
    layout_->addWidget(header_);
    layout_->addWidget(padded(picker_, 14));
    layout_->addWidget(padded(recovery_, 14));
    layout_->addWidget(padded(firstRun_, 14));
    layout_->addWidget(padded(error_, 10));
    layout_->addWidget(padded(settingsReset_, 10));
    layout_->addWidget(padded(settingsWrite_, 10));
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout_->addWidget(divider);
    settings_ = new QWidget(this);
    settings_->setObjectName(QStringLiteral("settingsPanel"));
    layout_->addWidget(settings_, 1);
    // Which banners show: recovery and errors (session), first run (environment), the settings reset and
    // failed settings writes (output).
    observeParts({&parts.session, &parts.environment, &parts.output}, this, &MainControlView::refresh);
    refresh();
}

// Swaps the widget in the settings slot and takes ownership of the new one. The panel must not be
// null, nor the one already in place, because the current one is deleted first.
void MainControlView::setSettingsPanel(QWidget* panel) {
    // Read before the delete, which also removes the old widget from the layout. Inserting at the
    // same index puts the new panel in the same position.
    const int index = layout_->indexOf(settings_);
    delete settings_;
    settings_ = panel;
    settings_->setParent(this);
    layout_->insertWidget(index, settings_, 1);
}

void MainControlView::refresh() {
    if (!commands_) return;  // the model and its parts are gone
    // Visibility is set on the holders, not on the views themselves. The conditions are
    // independent, so several of these areas can show at once.
    recovery_->parentWidget()->setVisible(session_.fixedDisplayRecovery().has_value());
    firstRun_->parentWidget()->setVisible(!environment_.firstRunCompleted());
    error_->parentWidget()->setVisible(session_.presentedError().has_value());
    // The text is set only while there is an error; a hidden banner keeps its last message unseen.
    // The two notices below do the same.
    if (session_.presentedError()) error_->setMessage(*session_.presentedError());
    settingsReset_->parentWidget()->setVisible(output_.settingsResetNotice().has_value());
    if (output_.settingsResetNotice()) settingsReset_->setMessage(*output_.settingsResetNotice());
    settingsWrite_->parentWidget()->setVisible(output_.settingsWriteNotice().has_value());
    if (output_.settingsWriteNotice()) settingsWrite_->setMessage(*output_.settingsWriteNotice());
}

}  // namespace zentavo::app
