/*
 * Lets the user choose what is captured and how the video is made, with preview cards for
 * displays, applications and windows. The build functions create the sections once; refresh()
 * shows those the source mode needs and fills them from the models, while input goes back through
 * edit() or AppModel commands. Previews form a loop: updateVisibleCards() collects the cards in
 * view, configurePreviews() requests them from the store, and the store's change signal leads to
 * another refresh. An unchanged configuration id ends that loop. showEvent() starts the previews
 * and hideEvent() stops them, with onScreen_ recording which applies.
 */
#include "ZentavoApp/Settings/RecordingVideoSettings.h"

#include "ZentavoApp/Settings/SettingsText.h"

#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Previews/SourcePreviewStore.h"
#include "ZentavoApp/Settings/SettingsPanelTexts.h"
#include "ZentavoApp/Settings/SourceCardTexts.h"
#include "ZentavoApp/Settings/SourcePreviewConfiguration.h"
#include "ZentavoApp/Settings/WindowPicker.h"
#include "ZentavoApp/Surfaces/SurfaceTexts.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"
#include "ZentavoCore/Policies/RecordingPreflightSummary.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

namespace zentavo::app::settings {

using surface::qs;

namespace {


// With stretch, a spacer at the end takes the spare width and the widgets stay at the left. Rows
// with a search field pass false, so that the field grows into that width instead.
QWidget* hbox(std::initializer_list<QWidget*> widgets, bool stretch = true) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    if (stretch) layout->addStretch(1);
    return row;
}

// The item data is the numeric value of the enum. showChoice() and the activated handlers depend
// on that, so the order of the entries may change without affecting what is stored. The box is
// returned unconnected; the caller adds the handler.
template <typename E, typename Titles>
QComboBox* enumPicker(const char* name, Titles titles) {
    auto* box = new QComboBox;
    box->setObjectName(QLatin1String(name));
    for (const E value : zentavo::allCases<E>()) box->addItem(titles(value), static_cast<int>(value));
    return box;
}

// Signals are blocked so that displaying a stored value cannot look like a new choice. A value
// that has no entry gives index -1, and the box then shows no selection.
void showChoice(QComboBox& box, int value) {
    const QSignalBlocker block(&box);
    box.setCurrentIndex(box.findData(value));
}

QWidget* progressRow(const QString& text) {
    auto* spinner = new QProgressBar;
    // A range from 0 to 0 puts the progress bar into its busy state, which suits a search whose
    // length is unknown.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(60);
    spinner->setMaximumHeight(8);
    auto* label = new QLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tint(surface::Tint::secondary));
    label->setPalette(palette);
    return hbox({spinner, label});
}

QLabel* secondaryText(const QString& text = {}) {
    auto* label = valueLabel(nullptr, true);
    label->setText(text);
    return label;
}

// The refresh functions bind a const reference to the store's images or, without a store, to this
// map. It is static because that reference has to stay valid after the call returns.
const std::map<std::string, QImage>& emptyImages() {
    static const std::map<std::string, QImage> none;
    return none;
}

// Gives a null image both when the preview names no key and when the store holds no picture under
// that key. The card is given the preview's placeholder alongside in either case.
QImage imageFor(const std::map<std::string, QImage>& images, const CardPreview& preview) {
    if (!preview.imageKey) return {};
    const auto found = images.find(*preview.imageKey);
    return found != images.end() ? found->second : QImage();
}

QIcon refreshIcon() { return QIcon(symbolPixmap("arrow.clockwise", surface::Tint::accent, 16)); }

}  // namespace

// Subscribes to the models, builds the sections in the order they appear on the page, and fills
// them with a first refresh(). That refresh reads widgets from nearly every section, so it has to
// follow the last build function. store_ may be null; the code checks for that before each use and
// then works with empty images, states and windows.
RecordingVideoSettings::RecordingVideoSettings(AppModel& commands, const ModelParts& parts, QWidget* parent)
    : SettingsTab(parent),
      commands_(commands),
      session_(parts.session),
      sources_(parts.sources),
      environment_(parts.environment),
      readiness_(parts.readiness),
      store_(commands.sourcePreviewStore()) {
    // The preflight summary reads the start readiness, which also reads the audio devices; the
    // pointer's display and the frontmost application show on the source cards.
    refreshOn({&parts.sources, &parts.audio, &parts.environment});
    // Of the session, the tab (and the readiness it shows) reads only these; a start changes much
    // else of it (the phase between preparing and recording, the content and the lock states).
    refreshOnChangeOf(parts.session, [](const SessionModel& session) {
        // The tuple deduces value types, so it holds copies that can be compared with the state
        // after a later change, not references into the session. A further session value shown on
        // this tab needs an entry here or a signal of its own, or it goes stale.
        return std::tuple(session.isSessionActive(), session.canOfferStart(),
                          session.selectedSessionMode(), session.activeDisplay(), session.capturedApplication());
    });
    refreshOn(parts.sources, &SourcesModel::pointerChanged);
    setObjectName(QStringLiteral("sourceAndVideo"));

    buildCaptureSource();
    buildFixedDisplay();
    buildAllowedDisplays();
    buildApplicationsToCapture();
    buildProtectedApplications();
    buildWindowToCapture();
    buildPrivacyPreview();
    buildPreflightSummary();
    buildLiveShare();
    buildVideo();

    // At the next turn: the store publishes from inside configure(), which runs while the tab
    // shows or hides; and a session start changes the store and the model in the same turn.
    if (store_ != nullptr) connect(store_, &SourcePreviewStore::changed, this, [this] { refreshNextTurn(); });
    // Scrolling alters which cards are in view but not what they contain, so the visible sets are
    // recomputed without a full refresh.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateVisibleCards(); });
    refresh();
}

void RecordingVideoSettings::buildCaptureSource() {
    auto* capture = addSection(QStringLiteral("Capture Source"));
    auto* sourceLabel = new QLabel(QStringLiteral("Source"));
    capture->addRow(sourceLabel);
    sourceModes_ = new QButtonGroup(this);
    for (const auto mode : zentavo::allCases<core::SourceMode>()) {
        auto* radio = new QRadioButton(qsv(core::title(mode)));
        radio->setObjectName(QStringLiteral("source:") + qsv(zentavo::storedValue(mode)));
        // The button id is the numeric source mode. The click handler casts it back, and refresh()
        // uses it to find the radio button to check.
        sourceModes_->addButton(radio, static_cast<int>(mode));
        capture->addRow(radio);
    }
    // idClicked comes from clicks and not from setChecked(), so the selection made in refresh()
    // does not write the settings again.
    connect(sourceModes_, &QButtonGroup::idClicked, this,
            [this](int id) { edit([&](core::RecordingSettings& s) { s.sourceMode = static_cast<core::SourceMode>(id); }); });
    sourceLock_ = new SymbolLabel;
    sourceLock_->set("Source selections are locked until this session stops.", "lock.fill", surface::Tint::secondary, true);
    capture->addRow(sourceLock_);
    sourceLockNote_ = nullptr;
}

void RecordingVideoSettings::buildFixedDisplay() {
    fixedSection_ = addSection(QStringLiteral("Fixed Display"));
    // The grid starts empty; refreshDisplays() supplies the keys and the cards, so displays that
    // come and go need no rebuilding of the section.
    fixedGrid_ = new CardGrid;
    fixedGrid_->setObjectName(QStringLiteral("fixedDisplayGrid"));
    fixedSection_->addRow(fixedGrid_);
    reselection_ = new SymbolLabel;
    reselection_->setObjectName(QStringLiteral("fixedDisplayReselection"));
    fixedSection_->addRow(reselection_);
    fixedIndicators_ = addIndicators(*fixedSection_);
}

void RecordingVideoSettings::buildAllowedDisplays() {
    allowedSection_ = addSection(QStringLiteral("Allowed Displays"));
    noDisplays_ = secondaryText(QStringLiteral("No displays are available."));
    allowedSection_->addRow(noDisplays_);
    allowedGrid_ = new CardGrid;
    allowedGrid_->setObjectName(QStringLiteral("allowedDisplayGrid"));
    allowedSection_->addRow(allowedGrid_);
    excludedDisplay_ = enumPicker<core::ExcludedDisplayBehavior>("excludedDisplayBehavior",
                                                                 [](auto v) { return qsv(core::title(v)); });
    allowedSection_->addLabelledRow(QStringLiteral("When the pointer or app is on an excluded display"), excludedDisplay_);
    connect(excludedDisplay_, &QComboBox::activated, this, [this](int index) {
        const auto value = static_cast<core::ExcludedDisplayBehavior>(excludedDisplay_->itemData(index).toInt());
        edit([&](core::RecordingSettings& s) { s.excludedDisplayBehavior = value; });
    });
    auto* delay = new QWidget;
    auto* delayLayout = new QHBoxLayout(delay);
    delayLayout->setContentsMargins(0, 0, 0, 0);
    stabilization_ = new QSlider(Qt::Horizontal);
    stabilization_->setObjectName(QStringLiteral("stabilizationDelay"));
    stabilization_->setRange(2, 40);  // 50 to 1000 ms in steps of 25
    stabilization_->setMinimumWidth(220);
    stabilizationText_ = new QLabel;
    stabilizationText_->setObjectName(QStringLiteral("stabilizationDelayText"));
    // A fixed width together with a fixed-pitch font keeps the slider from shifting as the number
    // gains or loses a digit.
    stabilizationText_->setFixedWidth(58);
    stabilizationText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stabilizationText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    delayLayout->addWidget(stabilization_);
    delayLayout->addWidget(stabilizationText_);
    stabilizationRow_ = allowedSection_->addLabelledRow(QStringLiteral("Stabilization Delay"), delay);
    // A slider step stands for 25 ms, so step 10 stores 250 ms. valueChanged fires for setValue()
    // as well, unlike the activated and clicked signals used by the other controls. For that
    // reason refreshDisplays() must block the slider's signals while it sets the position.
    connect(stabilization_, &QSlider::valueChanged, this,
            [this](int step) { edit([&](core::RecordingSettings& s) { s.stabilizationDelayMilliseconds = step * 25.0; }); });
    allowedIndicators_ = addIndicators(*allowedSection_);
    allowedSection_->addRow(noteLabel("Newly connected displays stay disabled until you explicitly allow them."));
}

void RecordingVideoSettings::buildApplicationsToCapture() {
    applicationsSection_ = addSection(QStringLiteral("Applications to Capture"));
    applicationSearchField_ = new QLineEdit;
    applicationSearchField_->setObjectName(QStringLiteral("applicationSearch"));
    applicationSearchField_->setPlaceholderText(QStringLiteral("Search applications"));
    applicationSearchField_->setClearButtonEnabled(true);
    selectAll_ = new QPushButton(QStringLiteral("Select All"));
    selectAll_->setObjectName(QStringLiteral("selectAllApplications"));
    selectNone_ = new QPushButton(QStringLiteral("Select None"));
    selectNone_->setObjectName(QStringLiteral("selectNoApplications"));
    refreshApplications_ = new QPushButton(refreshIcon(), QStringLiteral("Refresh"));
    refreshApplications_->setObjectName(QStringLiteral("refreshApplications"));
    {
        auto* row = hbox({applicationSearchField_, selectAll_, selectNone_, refreshApplications_}, false);
        applicationsSection_->addRow(row);
    }
    showWithoutWindows_ = new QCheckBox(QStringLiteral("Show applications with no visible windows"));
    showWithoutWindows_->setObjectName(QStringLiteral("showApplicationsWithoutWindows"));
    applicationsSection_->addRow(showWithoutWindows_);
    refreshingRow_ = progressRow(QStringLiteral("Refreshing shareable applications\u2026"));
    applicationsSection_->addRow(refreshingRow_);
    discoveryMessage_ = new SymbolLabel;
    discoveryMessage_->setObjectName(QStringLiteral("applicationDiscoveryMessage"));
    applicationsSection_->addRow(discoveryMessage_);
    applicationGrid_ = new CardGrid;
    applicationGrid_->setObjectName(QStringLiteral("applicationGrid"));
    applicationsSection_->addRow(applicationGrid_);
    noApplications_ = secondaryText();
    noApplications_->setObjectName(QStringLiteral("noApplications"));
    applicationsSection_->addRow(noApplications_);
    captureScope_ = new QComboBox;
    captureScope_->setObjectName(QStringLiteral("captureScope"));
    for (const auto scope : core::allApplicationCaptureScopes()) {
        captureScope_->addItem(qs(captureScopeRowTitle(scope)), static_cast<int>(scope));
        // An unsupported scope is listed but cannot be picked. The entry was just appended, so its
        // index is count() - 1. If the box had another kind of model the cast would give null and
        // the entry would stay selectable; setApplicationCaptureScope() would then refuse it.
        if (!core::isSupported(scope)) {
            if (auto* items = qobject_cast<QStandardItemModel*>(captureScope_->model())) {
                items->item(captureScope_->count() - 1)->setEnabled(false);
            }
        }
    }
    applicationsSection_->addLabelledRow(QStringLiteral("Capture Scope"), captureScope_);
    scopeWarning_ = new SymbolLabel;
    // The text is fixed here for one particular scope; refreshApplications() decides by the stored
    // scope whether the line is visible.
    scopeWarning_->set(std::string(core::availabilityMessage(core::ApplicationCaptureScope::allVisibleApplicationWindows).value_or("")),
                       "exclamationmark.triangle", surface::Tint::orange, true);
    applicationsSection_->addRow(scopeWarning_);
    excludedApplication_ = enumPicker<core::ExcludedApplicationBehavior>("excludedApplicationBehavior",
                                                                         [](auto v) { return qsv(core::title(v)); });
    applicationsSection_->addLabelledRow(QStringLiteral("When an excluded application is active"), excludedApplication_);
    frontmost_ = valueLabel();
    applicationsSection_->addLabelledRow(QStringLiteral("Frontmost Application"), frontmost_);
    captured_ = valueLabel();
    applicationsSection_->addLabelledRow(QStringLiteral("Captured Application"), captured_);
    excludedFrontmost_ = new SymbolLabel;
    excludedFrontmost_->setObjectName(QStringLiteral("frontmostExcluded"));
    applicationsSection_->addRow(excludedFrontmost_);
    // The search text lives in this tab and not in a model, so no model signal follows a keystroke
    // and refresh() has to be called directly.
    connect(applicationSearchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        applicationSearch_ = text;
        refresh();
    });
    // Selects what passes the current search and the no-windows filter, not all known
    // applications. With ten applications and a search that matches two, two ids are sent. The
    // list is computed at the click with the same filter arguments as in refreshApplications();
    // the two calls must stay alike, or the button picks other applications than the cards show.
    connect(selectAll_, &QPushButton::clicked, this, [this] {
        std::set<std::string> ids;
        const auto* states = store_ != nullptr ? &store_->applicationStates() : nullptr;
        static const std::map<std::string, core::SourcePreviewApplicationState> noStates;
        for (const auto& entry :
             filteredApplications(sources_.settings().applicationSelections, states ? *states : noStates,
                                  sources_.showApplicationsWithoutWindows(), applicationSearch_.toStdString())) {
            ids.insert(entry.identity.id());
        }
        commands_.selectApplications(ids);
    });
    connect(selectNone_, &QPushButton::clicked, this, [this] { commands_.clearApplicationSelection(); });
    connect(refreshApplications_, &QPushButton::clicked, this, [this] { spawnRefreshApplications(commands_); });
    connect(showWithoutWindows_, &QCheckBox::clicked, this,
            [this](bool on) { commands_.setShowApplicationsWithoutWindows(on); });
    // The choice goes through a function of its own rather than straight to edit(), because a
    // scope may be refused.
    connect(captureScope_, &QComboBox::activated, this, [this](int index) {
        setApplicationCaptureScope(static_cast<core::ApplicationCaptureScope>(captureScope_->itemData(index).toInt()));
    });
    connect(excludedApplication_, &QComboBox::activated, this, [this](int index) {
        const auto value = static_cast<core::ExcludedApplicationBehavior>(excludedApplication_->itemData(index).toInt());
        edit([&](core::RecordingSettings& s) { s.excludedApplicationBehavior = value; });
    });
}

void RecordingVideoSettings::buildProtectedApplications() {
    protectedSection_ = addSection(QStringLiteral("Protected Applications"));
    auto* protectedSearch = new QLineEdit;
    protectedSearch->setObjectName(QStringLiteral("protectedApplicationSearch"));
    protectedSearch->setPlaceholderText(QStringLiteral("Search applications"));
    protectedSearch->setClearButtonEnabled(true);
    refreshProtected_ = new QPushButton(refreshIcon(), QStringLiteral("Refresh"));
    refreshProtected_->setObjectName(QStringLiteral("refreshProtectedApplications"));
    protectedSection_->addRow(hbox({protectedSearch, refreshProtected_}, false));
    protectedSection_->addRow(noteLabel(
        "Uncheck an application to mask visible windows the X server attributes to that application identity on the captured "
        "display. The same mask is applied to recordings and Zentavo Live. This protects video only; Zentavo audio settings are "
        "unchanged and may still record that application's audio."));
    protectedList_ = new QWidget;
    // refreshProtected() casts this layout to QBoxLayout, so it has to remain some kind of box
    // layout. The rows themselves are created there.
    auto* protectedLayout = new QVBoxLayout(protectedList_);
    protectedLayout->setContentsMargins(0, 0, 0, 0);
    protectedLayout->setSpacing(6);
    protectedSection_->addRow(protectedList_);
    noProtected_ = secondaryText();
    noProtected_->setObjectName(QStringLiteral("noProtectedApplications"));
    protectedSection_->addRow(noProtected_);
    auto* shield = new SymbolLabel;
    shield->set("If protected-window geometry cannot be resolved, Zentavo masks the whole display.", "shield.lefthalf.filled",
                surface::Tint::secondary, true);
    protectedSection_->addRow(shield);
    // The field itself is not kept as a member; its text is copied to protectedSearch_, which is
    // separate from the search of the applications section, so filtering one list leaves the other
    // alone.
    connect(protectedSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        protectedSearch_ = text;
        refresh();
    });
    connect(refreshProtected_, &QPushButton::clicked, this, [this] { spawnRefreshApplications(commands_); });
}

void RecordingVideoSettings::buildWindowToCapture() {
    windowsSection_ = addSection(QStringLiteral("Window to Capture"));
    windowSearchField_ = new QLineEdit;
    windowSearchField_->setObjectName(QStringLiteral("windowSearch"));
    windowSearchField_->setPlaceholderText(QStringLiteral("Search apps or windows"));
    windowSearchField_->setAccessibleName(QStringLiteral("Search applications or windows"));
    windowSearchField_->setClearButtonEnabled(true);
    clearWindow_ = new QPushButton(QStringLiteral("Clear Selection"));
    clearWindow_->setObjectName(QStringLiteral("clearWindowSelection"));
    refreshWindows_ = new QPushButton(refreshIcon(), QStringLiteral("Refresh"));
    refreshWindows_->setObjectName(QStringLiteral("refreshWindows"));
    windowsSection_->addRow(hbox({windowSearchField_, clearWindow_, refreshWindows_}, false));
    windowsSection_->addRow(noteLabel(
        "Choose one exact window. It stays selected regardless of which application is frontmost. Only currently visible windows "
        "are offered; a selected window remains listed if it becomes temporarily unavailable. Window selection lasts until that "
        "window closes or Zentavo quits."));
    windowPermission_ = new SymbolLabel;
    windowPermission_->set("Grant Screen Recording access to discover windows and show live previews.", "lock.fill",
                           surface::Tint::secondary, true);
    windowsSection_->addRow(windowPermission_);
    findingWindows_ = progressRow(QStringLiteral("Finding shareable windows\u2026"));
    windowsSection_->addRow(findingWindows_);
    windowGroups_ = new QWidget;
    // The spacing separates whole application groups; the smaller distance between a header and
    // its cards is set inside each block. refreshWindows() relies on this being a box layout.
    auto* groupsLayout = new QVBoxLayout(windowGroups_);
    groupsLayout->setContentsMargins(0, 0, 0, 0);
    groupsLayout->setSpacing(14);
    windowsSection_->addRow(windowGroups_);
    noWindows_ = secondaryText();
    noWindows_->setObjectName(QStringLiteral("noWindows"));
    windowsSection_->addRow(noWindows_);
    windowUnavailable_ = new SymbolLabel;
    windowUnavailable_->setObjectName(QStringLiteral("windowUnavailable"));
    windowUnavailable_->set("The selected window is unavailable. Select another window before recording.",
                            "exclamationmark.triangle.fill", surface::Tint::orange, true);
    windowsSection_->addRow(windowUnavailable_);
    unnamedWindows_ = secondaryText();
    unnamedWindows_->setObjectName(QStringLiteral("unnamedWindows"));
    unnamedWindows_->setText(QStringLiteral(
        "Some windows are not listed: they belong to no application the system can name, so they cannot be recorded on their "
        "own."));
    windowsSection_->addRow(unnamedWindows_);
    windowsSection_->addRow(noteLabel("System audio remains all-system audio; window selection affects video only."));
    connect(windowSearchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        windowSearch_ = text;
        refresh();
    });
    connect(clearWindow_, &QPushButton::clicked, this, [this] { commands_.clearWindowSelection(); });
    // Windows have no refresh command of their own here: the button starts the same application
    // refresh as the other two Refresh buttons. That is why the enabled state of all three follows
    // isRefreshingApplications().
    connect(refreshWindows_, &QPushButton::clicked, this, [this] { spawnRefreshApplications(commands_); });
}

void RecordingVideoSettings::buildPrivacyPreview() {
    privacySection_ = addSection(QStringLiteral("Privacy Preview"));
    privacy_ = new SymbolLabel;
    privacy_->setObjectName(QStringLiteral("privacyPreview"));
    privacySection_->addRow(privacy_);
    privacySection_->addRow(noteLabel("Excluded content is never replaced with an unrestricted full-display capture."));
}

void RecordingVideoSettings::buildPreflightSummary() {
    summarySection_ = addSection(QStringLiteral("Preflight Summary"));
    // The container keeps its place above the status line while refreshSummary() replaces rows
    // inside it.
    summaryRows_ = new QWidget;
    auto* summaryLayout = new QVBoxLayout(summaryRows_);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->setSpacing(8);
    summarySection_->addRow(summaryRows_);
    summaryStatus_ = new SymbolLabel;
    summaryStatus_->setObjectName(QStringLiteral("preflightStatus"));
    summarySection_->addRow(summaryStatus_);
}

void RecordingVideoSettings::buildLiveShare() {
    // The texts in this section are fixed. What changes later is its visibility, which depends on
    // the session mode and not on the source mode.
    liveShareSection_ = addSection(QStringLiteral("Live Share"));
    auto* share = new SymbolLabel;
    share->set("Share the \u201CZentavo Live\u201D window in your meeting app.", "macwindow", surface::Tint::tertiary, false);
    liveShareSection_->addRow(share);
    liveShareSection_->addRow(noteLabel(
        "Zentavo broadcasts only the privacy-filtered video canvas. Your meeting app keeps handling the call microphone and "
        "audio. Zentavo windows are excluded while Live Share is active to prevent recursive capture."));
    liveShareSection_->addRow(noteLabel(
        "Live quality uses Zentavo\u2019s Resolution and Frame Rate below. For Discord 1440p at 60 FPS, select 2560 \u00D7 1440 "
        "and 60 FPS here as well; Discord cannot add detail that isn\u2019t present in the Zentavo Live window."));
}

void RecordingVideoSettings::buildVideo() {
    videoSection_ = addSection(QStringLiteral("Video"));
    resolution_ = enumPicker<core::Resolution>("resolution", [](auto v) { return qsv(core::title(v)); });
    frameRate_ = enumPicker<core::FrameRate>("frameRate", [](auto v) { return qsv(core::title(v)); });
    codec_ = enumPicker<core::Codec>("codec", [](auto v) { return qsv(core::title(v)); });
    transition_ = enumPicker<core::TransitionStyle>("transitionStyle", [](auto v) { return qsv(core::title(v)); });
    videoSection_->addLabelledRow(QStringLiteral("Resolution"), resolution_);
    videoSection_->addLabelledRow(QStringLiteral("Frame Rate"), frameRate_);
    videoSection_->addLabelledRow(QStringLiteral("Codec"), codec_);
    videoSection_->addLabelledRow(QStringLiteral("Display Transition"), transition_);
    // The handler reads the value from the item data of the chosen entry, the counterpart to
    // enumPicker(). The value is copied out before edit(), so the change itself does not touch the
    // widget. The three pickers below work the same way.
    connect(resolution_, &QComboBox::activated, this, [this](int i) {
        const auto v = static_cast<core::Resolution>(resolution_->itemData(i).toInt());
        edit([&](core::RecordingSettings& s) { s.resolution = v; });
    });
    connect(frameRate_, &QComboBox::activated, this, [this](int i) {
        const auto v = static_cast<core::FrameRate>(frameRate_->itemData(i).toInt());
        edit([&](core::RecordingSettings& s) { s.frameRate = v; });
    });
    connect(codec_, &QComboBox::activated, this, [this](int i) {
        const auto v = static_cast<core::Codec>(codec_->itemData(i).toInt());
        edit([&](core::RecordingSettings& s) { s.codec = v; });
    });
    connect(transition_, &QComboBox::activated, this, [this](int i) {
        const auto v = static_cast<core::TransitionStyle>(transition_->itemData(i).toInt());
        edit([&](core::RecordingSettings& s) { s.transitionStyle = v; });
    });
    customBitrate_ = new QCheckBox(QStringLiteral("Use custom bitrate"));
    customBitrate_->setObjectName(QStringLiteral("useCustomBitrate"));
    videoSection_->addRow(customBitrate_);
    // Turning the box on needs a starting value and not just a flag, so it does not use edit()
    // directly. clicked passes the new check state and is not emitted by setChecked().
    connect(customBitrate_, &QCheckBox::clicked, this, [this](bool on) { setCustomBitrateEnabled(on); });
    bitrateLabel_ = new QLabel;
    bitrateLabel_->setObjectName(QStringLiteral("bitrateLabel"));
    bitrateDown_ = new QPushButton(QStringLiteral("\u2212"));
    bitrateDown_->setObjectName(QStringLiteral("bitrateDown"));
    bitrateUp_ = new QPushButton(QStringLiteral("+"));
    bitrateUp_->setObjectName(QStringLiteral("bitrateUp"));
    for (QPushButton* button : {bitrateDown_, bitrateUp_}) button->setFixedWidth(32);
    bitrateRow_ = hbox({bitrateLabel_, bitrateDown_, bitrateUp_});
    videoSection_->addRow(bitrateRow_);
    // The argument is a number of steps with a sign, not an amount of bits; stepBitrate() turns it
    // into a new rate.
    connect(bitrateDown_, &QPushButton::clicked, this, [this] { stepBitrate(-1); });
    connect(bitrateUp_, &QPushButton::clicked, this, [this] { stepBitrate(1); });
    showsCursor_ = new QCheckBox(QStringLiteral("Show mouse cursor"));
    showsCursor_->setObjectName(QStringLiteral("showsCursor"));
    videoSection_->addRow(showsCursor_);
    recorderWindows_ = new QCheckBox(QStringLiteral("Include Zentavo windows"));
    recorderWindows_->setObjectName(QStringLiteral("includeRecorderWindows"));
    videoSection_->addRow(recorderWindows_);
    recorderWindowsNote_ = noteLabel({});
    videoSection_->addRow(recorderWindowsNote_);
    videoSection_->addRow(noteLabel("Recorder windows and Zentavo audio are excluded by default."));
    connect(showsCursor_, &QCheckBox::clicked, this, [this](bool on) { edit([&](auto& s) { s.showsCursor = on; }); });
    connect(recorderWindows_, &QCheckBox::clicked, this, [this](bool on) { edit([&](auto& s) { s.includeRecorderWindows = on; }); });
}

// During base-class destruction the hideEvent() of this class is no longer reached, so a tab
// destroyed while on screen has to tell the store here. If hideEvent() has already run, onScreen_
// is false and the store is not told a second time.
RecordingVideoSettings::~RecordingVideoSettings() {
    // Leaving the screen for good stops the previews this tab asked for.
    if (store_ != nullptr && onScreen_) {
        store_->configure(previewRequest(sources_.settings(), visibleApplicationIDs_, visibleWindowIDs_), false,
                          permissionGranted(), session_.isSessionActive());
    }
}

// The way single settings are written: copy the current settings, let the caller change the copy,
// and submit it whole, so the fields not mentioned keep their values. The change function runs
// before edit() returns, which is why callers may capture locals by reference. No widget is
// updated here; the models bring that about through refresh().
void RecordingVideoSettings::edit(const std::function<void(core::RecordingSettings&)>& change) {
    core::RecordingSettings settings = sources_.settings();
    change(settings);
    commands_.setSettings(std::move(settings));
}

// Creates the pair of labels that both display sections carry. The caller stores the returned
// pointers, so that refreshDisplays() can write the same texts into both pairs.
RecordingVideoSettings::Indicators RecordingVideoSettings::addIndicators(FormSection& section) {
    Indicators indicators{valueLabel(), valueLabel()};
    section.addLabelledRow(QStringLiteral("Pointer Display"), indicators.pointer);
    section.addLabelledRow(QStringLiteral("Captured Display"), indicators.captured);
    return indicators;
}

// Any status other than granted counts as no permission, including one where the user has not been
// asked yet.
bool RecordingVideoSettings::permissionGranted() const {
    return environment_.permissions().screenRecording == core::PermissionStatus::granted;
}

// A message from the store explains the cause better, so it takes precedence; the fixed text
// covers a missing store and a store without a message.
std::string RecordingVideoSettings::previewUnavailableMessage() const {
    if (store_ != nullptr && store_->statusMessage()) return *store_->statusMessage();
    return "Preview Unavailable";
}

// Switches the previews on or off independently of whether the tab is on screen. Off screen
// configurePreviews() returns without doing anything, and showEvent() later sends the flag
// remembered here.
void RecordingVideoSettings::setPreviewVisible(bool visible) {
    if (previewVisible_ == visible) return;
    previewVisible_ = visible;
    configurePreviews(false);
}

void RecordingVideoSettings::refresh() {
    // A tab that is not on screen is drawn when it comes back.
    if (!isVisible() && onScreen_) return;
    const auto& s = sources_.settings();
    // The source mode alone determines which sections appear. The flags are computed once, so that
    // the visibility set below and the choice of sections to fill cannot disagree.
    const core::RecordingSourceSectionVisibility v(s.sourceMode);
    const bool active = session_.isSessionActive();

    // Checking one button unchecks the others through the exclusive group. The lookup gives null
    // for a mode without a button, and the selection is then left as it is.
    if (auto* button = sourceModes_->button(static_cast<int>(s.sourceMode))) {
        const QSignalBlocker block(sourceModes_);
        button->setChecked(true);
    }
    for (QAbstractButton* button : sourceModes_->buttons()) button->setEnabled(!active);
    sourceLock_->setVisible(active);

    fixedSection_->setVisible(v.showsFixedDisplay);
    allowedSection_->setVisible(v.showsAllowedDisplays);
    applicationsSection_->setVisible(v.showsApplications);
    protectedSection_->setVisible(v.showsProtectedApplications);
    windowsSection_->setVisible(v.showsWindows);
    // Display exclusion, application exclusion and window capture each have something to explain
    // here, so one of them is enough to show the section.
    privacySection_->setVisible(v.showsExcludedDisplayBehavior || v.showsExcludedApplicationBehavior || v.showsWindows);
    liveShareSection_->setVisible(core::sharesLive(session_.selectedSessionMode()));

    // Just the sections on show are filled. A section that is hidden keeps its old content until a
    // refresh in a mode that shows it.
    if (v.showsFixedDisplay || v.showsAllowedDisplays) refreshDisplays();
    if (v.showsApplications) refreshApplications();
    if (v.showsProtectedApplications) refreshProtected();
    if (v.showsWindows) refreshWindows();
    const auto preview = privacyPreview(s);
    privacy_->set(preview.text, preview.symbol, surface::Tint::tertiary, false);
    refreshSummary();
    refreshVideo();
    // This has to come after the steps above: it looks at the sections and cards they have left
    // visible and derives the preview request from those.
    updateVisibleCards();
}

void RecordingVideoSettings::refreshDisplays() {
    const auto& s = sources_.settings();
    const bool active = session_.isSessionActive();
    // The same conditions go to the preview function of each display card, so all cards of one
    // refresh agree about permission, session and loading state.
    const CardPreviewConditions conditions{permissionGranted(), active, store_ != nullptr && store_->isLoading(),
                                           previewUnavailableMessage()};
    const auto& images = store_ != nullptr ? store_->displayImages() : emptyImages();
    const auto cursor = sources_.cursorDisplay(session_.diagnostics().cursorDisplayID);
    const auto& captured = session_.activeDisplay();
    const int iconSize = 22;

    // The pair holds two pointers, so copying it into the list is cheap and still reaches the real
    // labels. Both sections are written, whichever of them is visible.
    for (const Indicators& indicators : {fixedIndicators_, allowedIndicators_}) {
        indicators.pointer->setText(cursor ? qs(cursor->name) : QStringLiteral("Unknown"));
        indicators.captured->setText(captured ? qs(captured->name) : QStringLiteral("None"));
    }

    // Fixed display: the automatic card, one card per connected display, the disconnected choice.
    std::vector<std::string> keys{"automatic"};
    for (const auto& display : sources_.displays()) keys.push_back("display:" + std::to_string(display.id));
    const bool disconnected = s.fixedDisplaySelection && !s.fixedDisplaySelection->isConnected;
    if (disconnected) keys.emplace_back("disconnected");
    fixedGrid_->setKeys(keys, [this](const std::string& key) {
        auto* card = new SourceCard;
        card->setObjectName(QString::fromStdString("card:" + key));
        if (key == "automatic") {
            connect(card, &SourceCard::clicked, this, [this] { chooseAutomaticMainDisplay(); });
        } else if (key.starts_with("display:")) {
            // The prefix "display:" has 8 characters, so "display:69" yields 69. The rest is known
            // to be a number, because the key was built from the display's id a few lines above.
            const auto id = static_cast<std::uint32_t>(std::stoul(key.substr(8)));
            connect(card, &SourceCard::clicked, this, [this, id] { commands_.setFixedDisplay(id); });
        } else {
            // The card of a disconnected display gets no click handler, so it takes no keyboard
            // focus and shows the ordinary arrow cursor.
            card->setFocusPolicy(Qt::NoFocus);
            card->setCursor(Qt::ArrowCursor);
        }
        return card;
    });
    {
        // The card shows the display that is the main one now, as a preview. The choice itself
        // names no display, since the main display is looked up when recording begins.
        const auto main = mainDisplay(sources_.displays());
        CardContent content;
        content.title = "Main Display at Start";
        content.metadata = automaticMainDisplayMetadata(main);
        content.isSelected = automaticMainDisplayIsSelected(s);
        content.icon = symbolPixmap("display.2", surface::Tint::secondary, iconSize);
        const auto preview = automaticMainDisplayPreview(main, s.displaySelections, conditions);
        content.image = imageFor(images, preview);
        content.placeholder = preview.placeholder;
        content.badges = automaticMainDisplayBadges(main, cursor, captured);
        content.accessibleName = "Main Display at Recording Start";
        content.accessibleDescription = automaticMainDisplayAccessibilityValue(s, sources_.displays()) +
                                        ". Uses the system's main display when recording begins.";
        // The card exists because setKeys() ran with this key before. The factory sets just the
        // name and the click handling; content and enabled state are written here at each pass.
        auto* card = fixedGrid_->card("automatic");
        card->setContent(content);
        card->setEnabled(!active);
    }
    for (const auto& display : sources_.displays()) {
        CardContent content;
        content.title = display.name;
        content.metadata = displayMetadata(display);
        content.isSelected = isSelectedFixedDisplay(s, display);
        content.icon = symbolPixmap("display", surface::Tint::secondary, iconSize);
        const auto preview = fixedDisplayPreview(display, s.displaySelections, conditions);
        content.image = imageFor(images, preview);
        content.placeholder = preview.placeholder;
        content.badges = fixedDisplayBadges(display, cursor, captured);
        content.accessibleDescription = fixedDisplayAccessibilityValue(s, display, cursor, captured) +
                                        ". Selects this display for fixed-display recording.";
        // The key must be put together exactly as in the key list above, or the lookup does not
        // find the card.
        auto* card = fixedGrid_->card("display:" + std::to_string(display.id));
        card->setContent(content);
        card->setEnabled(!active);
    }
    // This content comes from the stored selection, because a disconnected display is missing from
    // sources_.displays(). No image is assigned, so the card falls back to its placeholder.
    if (disconnected) {
        const auto& selection = *s.fixedDisplaySelection;
        CardContent content;
        content.title = selection.lastKnownName;
        content.metadata = displayMetadata(selection);
        content.isSelected = true;
        content.icon = symbolPixmap("display.trianglebadge.exclamationmark", surface::Tint::orange, iconSize);
        content.placeholder = SourcePreviewPlaceholder::of(SourcePreviewPlaceholder::Kind::disconnected);
        content.badges = disconnectedFixedDisplayBadges();
        content.accessibleDescription = "Selected, disconnected. Select another display before recording.";
        fixedGrid_->card("disconnected")->setContent(content);
    }
    const auto message = fixedDisplayReselectionMessage(s);
    reselection_->setVisible(message.has_value());
    if (message) reselection_->set(*message, "display.trianglebadge.exclamationmark", surface::Tint::orange, true);

    // Allowed displays.
    noDisplays_->setVisible(s.displaySelections.empty());
    allowedGrid_->setVisible(!s.displaySelections.empty());
    std::vector<std::string> allowedKeys;
    // These cards are keyed by the persistent identifier and not by the display id, because the
    // list also contains displays that are not connected at the moment.
    for (const auto& entry : s.displaySelections) allowedKeys.push_back(entry.persistentIdentifier);
    allowedGrid_->setKeys(allowedKeys, [this](const std::string& key) {
        auto* card = new SourceCard;
        card->setObjectName(QString::fromStdString("allowed:" + key));
        // The entry is looked up again at the click, so the toggle starts from the state at that
        // time and not from the one at the card's creation. An allowed display is sent as false, a
        // barred one as true; one that has left the list sends nothing.
        connect(card, &SourceCard::clicked, this, [this, key] {
            const auto& selections = sources_.settings().displaySelections;
            const auto entry = std::find_if(selections.begin(), selections.end(),
                                            [&](const auto& e) { return e.persistentIdentifier == key; });
            if (entry != selections.end()) commands_.setDisplayAllowed(key, !entry->isAllowed);
        });
        return card;
    });
    for (const auto& entry : s.displaySelections) {
        const auto state =
            displaySelectionCardState(entry, s.displaySelections, sources_.connectedDisplay(entry), cursor, captured);
        CardContent content;
        content.title = entry.lastKnownName;
        content.metadata = displayMetadata(entry);
        content.isSelected = state.isAllowed;
        content.icon = entry.isConnected ? symbolPixmap("display", surface::Tint::secondary, iconSize)
                                         : symbolPixmap("display.trianglebadge.exclamationmark", surface::Tint::orange, iconSize);
        const auto preview = displaySelectionPreview(entry, conditions);
        content.image = imageFor(images, preview);
        content.placeholder = preview.placeholder;
        content.badges = displaySelectionBadges(state);
        content.accessibleDescription =
            displaySelectionAccessibilityValue(state) + ". Toggles whether recording is allowed on this display.";
        auto* card = allowedGrid_->card(entry.persistentIdentifier);
        card->setContent(content);
        card->setCheckable(false);
        card->setEnabled(!active);
    }
    showChoice(*excludedDisplay_, static_cast<int>(s.excludedDisplayBehavior));
    // The picker's parent is disabled instead of the picker alone, so that what surrounds it in
    // the row goes grey as well.
    excludedDisplay_->parentWidget()->setEnabled(!active);
    {
        const QSignalBlocker block(stabilization_);
        // The delay is limited to 50 to 1000 ms and rounded to the nearest step: 260 ms gives 10.4
        // and so step 10, and 20 ms is raised to 50 and gives step 2. Without the blocker the
        // slider would write its rounded position back and turn 260 into 250. The text beside it
        // is made from the stored value, not from the step.
        stabilization_->setValue(static_cast<int>(std::lround(std::clamp(s.stabilizationDelayMilliseconds, 50.0, 1000.0) / 25)));
    }
    stabilizationText_->setText(qs(stabilizationDelayText(s.stabilizationDelayMilliseconds)));
    stabilizationRow_->setEnabled(!active);
}

void RecordingVideoSettings::refreshApplications() {
    const auto& s = sources_.settings();
    const bool active = session_.isSessionActive();
    // Static for the same reason as emptyImages(): the reference below must refer to something
    // that lasts when there is no store.
    static const std::map<std::string, core::SourcePreviewApplicationState> noStates;
    const auto& states = store_ != nullptr ? store_->applicationStates() : noStates;
    const auto& images = store_ != nullptr ? store_->applicationImages() : emptyImages();
    const std::string search = applicationSearch_.toStdString();
    const auto filtered =
        filteredApplications(s.applicationSelections, states, sources_.showApplicationsWithoutWindows(), search);
    const CardPreviewConditions conditions{permissionGranted(), active, store_ != nullptr && store_->isLoading(),
                                           previewUnavailableMessage()};

    // Select All needs at least one card to act on, while Select None stays available when the
    // search hides all of them, since a selection may exist outside the filter.
    selectAll_->setEnabled(!active && !filtered.empty());
    selectNone_->setEnabled(!active);
    refreshApplications_->setEnabled(!sources_.isRefreshingApplications());
    {
        const QSignalBlocker block(showWithoutWindows_);
        showWithoutWindows_->setChecked(sources_.showApplicationsWithoutWindows());
    }
    refreshingRow_->setVisible(sources_.isRefreshingApplications());
    discoveryMessage_->setVisible(sources_.applicationDiscoveryMessage().has_value());
    if (sources_.applicationDiscoveryMessage()) {
        discoveryMessage_->set(*sources_.applicationDiscoveryMessage(), "info.circle", surface::Tint::secondary, true);
    }
    // While a refresh runs the grid stays in place even if it is empty. The text about missing
    // applications appears when the list is empty and no refresh is under way, so it is not shown
    // before the search has finished.
    const bool showGrid = !filtered.empty() || sources_.isRefreshingApplications();
    applicationGrid_->setVisible(showGrid);
    noApplications_->setVisible(!showGrid);
    noApplications_->setText(qs(emptyApplicationsText(search)));
    std::vector<std::string> keys;
    for (const auto& entry : filtered) keys.push_back(entry.identity.id());
    applicationGrid_->setKeys(keys, [this](const std::string& key) {
        auto* card = new SourceCard;
        card->setObjectName(QString::fromStdString("application:" + key));
        // The card holds the id alone. Its entry is searched among all application selections at
        // the click, so the current selection is inverted; an id that is gone leads to no command.
        connect(card, &SourceCard::clicked, this, [this, key] {
            const auto& selections = sources_.settings().applicationSelections;
            const auto entry = std::find_if(selections.begin(), selections.end(), [&](const auto& e) { return e.identity.id() == key; });
            if (entry != selections.end()) commands_.setApplicationSelected(key, !entry->isSelected);
        });
        return card;
    });
    for (const auto& entry : filtered) {
        // The store may have no state for an application yet, or there may be no store. The card
        // state is then computed from an empty optional.
        const auto found = states.find(entry.identity.id());
        const auto state = applicationCardState(
            entry, found != states.end() ? std::optional(found->second) : std::nullopt, s.applicationSelections,
            sources_.frontmostApplication(), session_.capturedApplication());
        CardContent content;
        content.title = entry.lastKnownName;
        content.metadata = applicationMetadata(entry, state);
        content.isSelected = state.isSelected;
        content.icon = applicationIcon(sources_, entry.identity, 22);
        const auto preview = applicationPreview(entry, state, conditions);
        content.image = imageFor(images, preview);
        content.placeholder = preview.placeholder;
        content.badges = applicationBadges(state);
        content.accessibleDescription =
            applicationAccessibilityValue(state) + ". Toggles whether this application is selected for recording.";
        auto* card = applicationGrid_->card(entry.identity.id());
        card->setContent(content);
        card->setEnabled(!active);
    }
    showChoice(*captureScope_, static_cast<int>(s.applicationCaptureScope));
    captureScope_->parentWidget()->setEnabled(!active);
    // The picker does not let the user choose an unsupported scope, so this line concerns one that
    // the settings already hold.
    scopeWarning_->setVisible(!core::isSupported(s.applicationCaptureScope));
    showChoice(*excludedApplication_, static_cast<int>(s.excludedApplicationBehavior));
    excludedApplication_->parentWidget()->setEnabled(!active);
    frontmost_->setText(sources_.frontmostApplication() ? qs(sources_.frontmostApplication()->name)
                                                        : QStringLiteral("None"));
    captured_->setText(session_.capturedApplication() ? qs(session_.capturedApplication()->name)
                                                      : QStringLiteral("None"));
    // Having no frontmost application does not count as an excluded one; the first condition also
    // guards the access to its name below.
    const bool excluded = sources_.frontmostApplication() && !sources_.frontmostApplicationIsSelected();
    excludedFrontmost_->setVisible(excluded);
    if (excluded) {
        excludedFrontmost_->set(sources_.frontmostApplication()->name + " is excluded", "eye.slash",
                                surface::Tint::orange, true);
    }
}

void RecordingVideoSettings::refreshProtected() {
    const auto& s = sources_.settings();
    const std::string search = protectedSearch_.toStdString();
    const auto entries = filteredProtectedApplications(s.applicationSelections, s.protectedApplicationIDs, search);
    refreshProtected_->setEnabled(!sources_.isRefreshingApplications());
    const bool showList = !entries.empty() || sources_.isRefreshingApplications();
    protectedList_->setVisible(showList);
    noProtected_->setVisible(!showList);
    noProtected_->setText(qs(emptyApplicationsText(search)));

    std::vector<std::string> keys;
    for (const auto& entry : entries) keys.push_back(entry.identity.id());
    // Builds one row and returns its check box, not the row. protectedRows_ therefore gives direct
    // access to the box, and the row is reached as its parent.
    const auto makeRow = [&](const std::string& id) {
        // The result is dereferenced without a test for the end, which holds because the ids
        // passed in come from keys, and keys was filled from these same entries.
        const auto& entry = *std::find_if(entries.begin(), entries.end(), [&id](const auto& e) { return e.identity.id() == id; });
        auto* row = new QWidget(protectedList_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto* box = new QCheckBox(row);
        box->setObjectName(QString::fromStdString("protected:" + id));
        box->setAccessibleName(qs(entry.lastKnownName));
        auto* icon = new QLabel(row);
        icon->setFixedSize(28, 28);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(applicationIcon(sources_, entry.identity, 28));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel(qs(entry.lastKnownName), row);
        auto* detail = noteLabel({}, row);
        detail->setObjectName(QStringLiteral("detail"));
        texts->addWidget(name);
        texts->addWidget(detail);
        layout->addWidget(box);
        layout->addWidget(icon);
        layout->addLayout(texts, 1);
        // The id is captured by value, since the reference parameter is gone when the box is
        // clicked. The check state is passed on as it is: checked means the application may be
        // seen in the capture.
        connect(box, &QCheckBox::clicked, this,
                [this, id](bool visible) { commands_.setApplicationVisibleInDisplayCapture(id, visible); });
        // Qt does not by itself show a child created under a parent that is already visible, so
        // the row is shown explicitly.
        row->show();
        return box;
    };
    // Brings the rows in line with keys. The loop below depends on the result having the order of
    // entries, because it takes row i for entry i. The last argument tells how to get from the
    // stored check box to the widget that sits in the layout.
    reconcileRows(*static_cast<QBoxLayout*>(protectedList_->layout()), protectedRows_, keys, makeRow,
                  [](QCheckBox* box) { return box->parentWidget(); });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QCheckBox* box = protectedRows_[i].second;
        const QSignalBlocker block(box);
        // The settings store the hidden applications while the box means visible, so the value is
        // inverted: an id contained in protectedApplicationIDs appears unchecked. The blocker
        // keeps this from being announced as a change.
        box->setChecked(!s.protectedApplicationIDs.contains(entries[i].identity.id()));
        box->setEnabled(!session_.isSessionActive());
        const auto& entry = entries[i];
        // The detail label is found by its object name, so the name given in makeRow and the one
        // here belong together. An application without an identifier shows whether it is running
        // instead.
        setNoteText(*box->parentWidget()->findChild<QLabel*>(QStringLiteral("detail")),
                    entry.identity.bundleIdentifier ? *entry.identity.bundleIdentifier : (entry.isRunning ? "Running" : "Not running"));
    }
}

void RecordingVideoSettings::refreshWindows() {
    const auto& s = sources_.settings();
    const bool active = session_.isSessionActive();
    static const std::vector<core::SourcePreviewWindowDescriptor> noWindows;
    const auto& catalog = store_ != nullptr ? store_->windows() : noWindows;
    const auto& images = store_ != nullptr ? store_->windowImages() : emptyImages();
    const bool granted = permissionGranted();
    const std::string search = windowSearch_.toStdString();
    // The groups are built from the catalog together with the selected window and its last known
    // presentation, so a selected window can stay listed after it has dropped out of the catalog.
    // The search text narrows the result.
    const auto groups = app::windowGroups({catalog, s.selectedWindow, sources_.selectedWindowInvalidated(),
                                           sources_.selectedWindowPresentation(), search});
    const bool loading = store_ != nullptr && store_->isLoading();

    clearWindow_->setEnabled(!active && s.selectedWindow.has_value());
    refreshWindows_->setEnabled(!sources_.isRefreshingApplications());
    windowPermission_->setVisible(!granted);
    // Exactly one of four parts is shown. Without permission it is the permission line. With it,
    // loading with an empty catalog shows the progress row, and otherwise the groups or, if there
    // are none, the text about missing windows. Reloading with a catalog already filled leaves the
    // existing cards in view.
    findingWindows_->setVisible(granted && loading && catalog.empty());
    const bool showGroups = granted && !(loading && catalog.empty()) && !groups.empty();
    windowGroups_->setVisible(showGroups);
    noWindows_->setVisible(granted && !(loading && catalog.empty()) && groups.empty());
    noWindows_->setText(qs(emptyWindowsText(search)));
    windowUnavailable_->setVisible(
        selectedWindowIsUnavailable(s.selectedWindow, sources_.selectedWindowInvalidated(), catalog));
    unnamedWindows_->setVisible(granted && leavesOutUnnamedWindows(catalog));

    // Group blocks, kept while their application stays.
    std::vector<std::string> groupKeys;
    for (const auto& group : groups) groupKeys.push_back(group.applicationID);
    {
        // Besides building the block this records its grid in groupGrids_ under the application
        // id. The code below and updateVisibleCards() reach the cards of a group through that map.
        const auto makeBlock = [this](const std::string& applicationID) {
            auto* block = new QWidget(windowGroups_);
            auto* layout = new QVBoxLayout(block);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(8);
            auto* header = new QLabel(block);
            header->setObjectName(QStringLiteral("groupHeader"));
            header->setFont(surface::textFont(surface::TextStyle::headline));
            auto* grid = new CardGrid(block);
            layout->addWidget(header);
            layout->addWidget(grid);
            groupGrids_[applicationID] = grid;
            block->show();
            return block;
        };
        reconcileRows(*static_cast<QBoxLayout*>(windowGroups_->layout()), groupBlocks_, groupKeys, makeBlock,
                      [](QWidget* block) { return block; });
        // The grids of removed groups must leave the map as well. updateVisibleCards() walks over
        // it and would otherwise reach grids whose blocks have been retired.
        std::erase_if(groupGrids_, [&groupKeys](const auto& entry) {
            return std::find(groupKeys.begin(), groupKeys.end(), entry.first) == groupKeys.end();
        });
    }
    const CardPreviewConditions conditions{granted, active, loading, previewUnavailableMessage()};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& group = groups[g];
        // Block g belongs to group g, because reconcileRows() was given the keys in the order of
        // groups. The header is rewritten at each pass since the number of windows can change
        // while the block is kept.
        groupBlocks_[g].second->findChild<QLabel*>(QStringLiteral("groupHeader"))
            ->setText(qs(windowGroupHeader(group.applicationName, group.items.size())));
        // The entry exists already: makeBlock stored it when the block was created, and the
        // cleanup above removes entries of vanished groups only.
        CardGrid* grid = groupGrids_[group.applicationID];
        std::vector<std::string> keys;
        for (const auto& item : group.items) keys.push_back(item.id());
        grid->setKeys(keys, [this](const std::string& key) {
            auto* card = new SourceCard;
            card->setObjectName(QString::fromStdString("window:" + key));
            connect(card, &SourceCard::clicked, this, [this, key] {
                // The card's current item decides: an unavailable window selects nothing.
                static const std::vector<core::SourcePreviewWindowDescriptor> none;
                const auto& windows = store_ != nullptr ? store_->windows() : none;
                // The groups are computed afresh with an empty search, so the text in the search
                // field has no influence on which window the click finds. The descriptor passed on
                // is thus the latest one and not a copy from the card's creation.
                for (const auto& group2 : app::windowGroups({windows,
                                                             sources_.settings().selectedWindow,
                                                             sources_.selectedWindowInvalidated(),
                                                             sources_.selectedWindowPresentation(),
                                                             {}})) {
                    for (const auto& item : group2.items) {
                        if (item.id() == key && item.isAvailable) commands_.selectWindow(item.descriptor);
                    }
                }
            });
            return card;
        });
        for (const auto& item : group.items) {
            const auto state = windowCardState(item, s.selectedWindow, sources_.displays());
            CardContent content;
            content.title = app::windowTitle(item.descriptor);
            content.metadata = windowMetadata(item, state);
            content.isSelected = state.isSelected;
            content.icon = applicationIcon(sources_, item.descriptor.reference.applicationIdentity, 22);
            // With neither an icon on record nor an identifier for the application, a general
            // window symbol replaces whatever applicationIcon() returned.
            if (sources_.applicationIcons().find(item.descriptor.reference.applicationIdentity.id()) ==
                    sources_.applicationIcons().end() &&
                !item.descriptor.reference.applicationIdentity.bundleIdentifier) {
                content.icon = symbolPixmap("macwindow", surface::Tint::secondary, 22);
            }
            const auto preview = windowPreview(item, conditions);
            content.image = imageFor(images, preview);
            content.placeholder = preview.placeholder;
            content.badges = windowBadges(item, state);
            content.accessibleName = windowAccessibilityLabel(item);
            content.accessibleDescription =
                windowAccessibilityValue(item, state) + ". Selects this window and replaces the previous window selection.";
            auto* card = grid->card(item.id());
            card->setContent(content);
            // A selected window that is gone stays in the list but cannot be clicked; during a
            // session this applies to all window cards.
            card->setEnabled(!active && item.isAvailable);
            card->setProperty("accessibilityIdentifier", qs(windowAccessibilityIdentifier(item)));
        }
    }
}

void RecordingVideoSettings::refreshSummary() {
    // The summary is made from the settings a start would actually use, which the readiness
    // supplies, and not from the raw settings shown elsewhere on the tab.
    const core::RecordingPreflightSummary summary(readiness_.effectiveStartSettings(), std::nullopt,
                                                  sources_.displays());
    const auto bullets = [](const std::vector<std::string>& values) {
        std::vector<std::string> result;
        for (const auto& value : values) result.push_back("\u2022 " + value);
        return result;
    };
    // Output and Source are present in any case, each with a single value and no bullet. The lists
    // below add a row only if they have content, so a mode without a window produces no empty
    // Window row.
    std::vector<std::pair<std::string, std::vector<std::string>>> rows{
        {"Output", {surface::modeTitle(session_.selectedSessionMode())}},
        {"Source", {std::string(core::title(summary.sourceMode))}},
    };
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"Applications", &summary.applications}, {"Window", &summary.windows},       {"Displays", &summary.displays},
        {"Excluded Content", &summary.excludedContent}, {"Audio", &summary.audio},
    };
    for (const auto& [title, values] : lists) {
        if (!values->empty()) rows.emplace_back(title, bullets(*values));
    }
    // The rows are compared with those last shown, so that a refresh that leaves them equal does
    // no work on widgets. The status line further down lies outside this test because it can
    // change by itself.
    if (rows != summaryShown_) {
        summaryShown_ = rows;
        // A row is kept while its title and values stay; a changed row is built anew.
        std::vector<std::string> keys;
        for (const auto& [title, values] : rows) {
            // The key joins title and values with line breaks: Displays with A and B becomes
            // "Displays", "• A" and "• B" on three lines. If B is replaced by C the key differs,
            // so that row is rebuilt while the others keep their widgets.
            std::string key = title;
            for (const auto& value : values) key += '\n' + value;
            keys.push_back(std::move(key));
        }
        // rows and keys are captured by reference, which is enough because makeRow is used during
        // the reconcileRows() call below and not stored by this function. The position of the key
        // in keys is also the position of its data in rows, and each key passed in comes from that
        // list.
        const auto makeRow = [this, &rows, &keys](const std::string& key) {
            const auto& [title, values] = rows[static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin())];
            auto* row = new QWidget(summaryRows_);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(24);
            h->addWidget(new QLabel(qs(title)), 0, Qt::AlignTop);
            auto* column = new QVBoxLayout;
            column->setSpacing(2);
            for (const auto& value : values) {
                auto* label = valueLabel(nullptr, true);
                label->setText(qs(value));
                label->setAlignment(Qt::AlignRight);
                column->addWidget(label);
            }
            h->addLayout(column, 1);
            row->show();
            return row;
        };
        reconcileRows(*static_cast<QBoxLayout*>(summaryRows_->layout()), summaryRowWidgets_, keys, makeRow,
                      [](QWidget* row) { return row; });
    }
    const auto status = preflightStatus(session_.isSessionActive(), readiness_.startDisabledReason());
    // The tint arrives as a word. Anything other than "orange" or "green" is shown in the
    // secondary colour.
    const auto colour = status.tint == "orange" ? surface::Tint::orange
                        : status.tint == "green" ? surface::Tint::green
                                                 : surface::Tint::secondary;
    summaryStatus_->set(status.text, status.symbol, colour, true);
    if (status.accessibilityLabel) summaryStatus_->setAccessibleName(qs(*status.accessibilityLabel));
}

void RecordingVideoSettings::refreshVideo() {
    const auto& s = sources_.settings();
    // This means live sharing without a recording. Codec and bitrate are then disabled, while
    // resolution, frame rate and transition stay available.
    const bool liveOnly = session_.selectedSessionMode() == core::RecordingSessionMode::liveShare;
    videoSection_->setEnabled(!session_.isSessionActive());
    showChoice(*resolution_, static_cast<int>(s.resolution));
    showChoice(*frameRate_, static_cast<int>(s.frameRate));
    showChoice(*codec_, static_cast<int>(s.codec));
    showChoice(*transition_, static_cast<int>(s.transitionStyle));
    codec_->parentWidget()->setEnabled(!liveOnly);
    {
        // One blocker for each check box, all released at the end of the block, so that setting
        // the three states is not announced as a change.
        const QSignalBlocker a(customBitrate_), b(showsCursor_), c(recorderWindows_);
        customBitrate_->setChecked(s.customVideoBitrate.has_value());
        showsCursor_->setChecked(s.showsCursor);
        recorderWindows_->setChecked(s.includeRecorderWindows);
    }
    customBitrate_->setEnabled(!liveOnly);
    bitrateRow_->setVisible(s.customVideoBitrate.has_value());
    bitrateRow_->setEnabled(!liveOnly);
    // Without a custom rate the suggestion for the current settings and displays is used, so label
    // and buttons already have a sensible value before the row becomes visible.
    const std::int64_t bitrate = s.customVideoBitrate.value_or(suggestedBitrate(s, sources_.displays()));
    bitrateLabel_->setText(qs(bitrateLabel(bitrate)));
    // A button is switched off once the rate has reached the limit in its direction, so a rate at
    // the maximum can still be lowered and one at the minimum still be raised.
    bitrateDown_->setEnabled(bitrate > minimumCustomBitrate);
    bitrateUp_->setEnabled(bitrate < maximumCustomBitrate);
    recorderWindows_->setEnabled(!recorderWindowsToggleDisabled(s.sourceMode, session_.selectedSessionMode()));
    const auto note = recorderWindowsNote(s.sourceMode, session_.selectedSessionMode());
    recorderWindowsNote_->setVisible(note.has_value());
    if (note) setNoteText(*recorderWindowsNote_, *note);
}

// An absent value means that no custom bitrate is in use, so there is no separate flag. Switching
// on starts from the suggestion for the current settings. Switching off discards the number, so
// switching on again begins with the suggestion and not with the earlier custom rate.
void RecordingVideoSettings::setCustomBitrateEnabled(bool enabled) {
    const std::int64_t suggested = suggestedBitrate(sources_.settings(), sources_.displays());
    edit([&](core::RecordingSettings& s) {
        if (enabled) {
            s.customVideoBitrate = suggested;
        } else {
            s.customVideoBitrate.reset();
        }
    });
}

// Starts from the custom rate or, if there is none, from the suggestion, and leaves the new amount
// to steppedBitrate(). The result is stored as a custom rate in both cases, so a step also
// switches the custom bitrate on.
void RecordingVideoSettings::stepBitrate(int steps) {
    const auto& s = sources_.settings();
    const std::int64_t current = s.customVideoBitrate.value_or(suggestedBitrate(s, sources_.displays()));
    const std::int64_t next = steppedBitrate(current, steps);
    edit([&](core::RecordingSettings& settings) { settings.customVideoBitrate = next; });
}

// The automatic choice is stored as the absence of a fixed display, so id and selection must be
// cleared together; leaving one behind would still name a display. The session check repeats what
// the disabled card already ensures, for calls that come another way.
void RecordingVideoSettings::chooseAutomaticMainDisplay() {
    if (session_.isSessionActive()) return;
    edit([](core::RecordingSettings& s) {
        s.fixedDisplayID.reset();
        s.fixedDisplaySelection.reset();
    });
}

// Refuses a scope that is not supported and reports why, falling back to the scope's title if no
// message exists. By then the picker already shows the refused entry, and since the settings have
// not changed, no model signal would correct it. The direct refresh() puts the stored scope back.
void RecordingVideoSettings::setApplicationCaptureScope(core::ApplicationCaptureScope scope) {
    if (!core::isSupported(scope)) {
        commands_.setPresentedError(std::string(core::availabilityMessage(scope).value_or(core::title(scope))));
        refresh();
        return;
    }
    edit([&](core::RecordingSettings& s) { s.applicationCaptureScope = scope; });
}

// Works out which application and window cards the user can see and passes their keys on, so that
// previews are requested for those alone. Display cards are left out, because their previews are
// requested regardless of the scroll position.
void RecordingVideoSettings::updateVisibleCards() {
    const QRect viewportArea = viewport()->rect();
    const auto onScreen = [&](QWidget* card) {
        // isVisibleTo(this) reports a card whose section or group is hidden inside the tab, even
        // while the tab is not shown; isVisible() adds the state of the tab itself.
        if (!card->isVisibleTo(this) || !isVisible()) return false;
        // The card's position is converted to viewport coordinates, where scrolling is already
        // included. A partly visible card counts: in a viewport 600 pixels high, a card starting
        // at 580 is included and one starting at 700 is not.
        const QRect area(card->mapTo(viewport(), QPoint(0, 0)), card->size());
        return area.intersects(viewportArea);
    };
    std::set<std::string> applications;
    if (applicationsSection_->isVisibleTo(this)) {
        for (const auto& [key, card] : applicationGrid_->cards()) {
            if (onScreen(card)) applications.insert(key);
        }
    }
    std::set<std::string> windows;
    // The groups can be hidden while their section is visible, for example without permission, so
    // both are tested before looking at the cards.
    if (windowsSection_->isVisibleTo(this) && windowGroups_->isVisibleTo(this)) {
        for (const auto& [id, grid] : groupGrids_) {
            for (const auto& [key, card] : grid->cards()) {
                if (onScreen(card)) windows.insert(key);
            }
        }
    }
    visibleApplicationIDs_ = std::move(applications);
    visibleWindowIDs_ = std::move(windows);
    // Not forced, so scrolling that brings no card in or out yields the same sets and sends
    // nothing to the store.
    configurePreviews(false);
}

// Collects what the previews depend on, reduces it to an id, and contacts the store when that id
// differs from the last one sent. Off screen it does nothing, so a tab in the background cannot
// start previews. With force the comparison is skipped.
void RecordingVideoSettings::configurePreviews(bool force) {
    if (store_ == nullptr || !onScreen_) return;
    const auto& s = sources_.settings();
    SourcePreviewConfigurationState state;
    state.isVisible = previewVisible_;
    state.permissionGranted = permissionGranted();
    state.sessionActive = session_.isSessionActive();
    state.displays = connectedPreviewDisplays(s);
    state.applications = previewApplications(s);
    state.visibleApplicationIDs = visibleApplicationIDs_;
    state.visibleWindowIDs = visibleWindowIDs_;
    state.protectedApplications = s.protectedApplicationIdentities();
    const std::string id = previewConfigurationID(state);
    // A change in the store leads to refresh() and from there back to this point. Stopping at an
    // equal id breaks that circle; otherwise each published picture would cause another
    // configure() call.
    if (!force && id == configuredID_) return;
    // The id is recorded before the call because the store publishes its change signal from inside
    // configure().
    configuredID_ = id;
    store_->configure(previewRequest(s, visibleApplicationIDs_, visibleWindowIDs_), previewVisible_, state.permissionGranted,
                      state.sessionActive);
}

// onScreen_ must be true before refresh(), since configurePreviews() otherwise returns early. The
// final call is forced, so the store receives the request on each showing even if the id matches
// the one refresh() has just sent.
void RecordingVideoSettings::showEvent(QShowEvent* event) {
    SettingsTab::showEvent(event);
    onScreen_ = true;
    refresh();
    updateVisibleCards();
    configurePreviews(true);
}

// Sends false for visibility whatever previewVisible_ says, which stops the previews while the
// user's setting is remembered for the next showing. The store is called directly, because
// configurePreviews() would pass on that setting instead.
void RecordingVideoSettings::hideEvent(QHideEvent* event) {
    SettingsTab::hideEvent(event);
    if (store_ != nullptr && onScreen_) {
        store_->configure(previewRequest(sources_.settings(), visibleApplicationIDs_, visibleWindowIDs_), false,
                          permissionGranted(), session_.isSessionActive());
    }
    onScreen_ = false;
    // With the id cleared, the first request after the tab returns counts as new, even if sources
    // and visible cards are the same as before.
    configuredID_.clear();
}

// A larger or smaller viewport brings other cards into view without any scrolling, so the visible
// sets are computed again once the base class has handled the new size.
void RecordingVideoSettings::resizeEvent(QResizeEvent* event) {
    SettingsTab::resizeEvent(event);
    updateVisibleCards();
}

}  // namespace zentavo::app::settings
