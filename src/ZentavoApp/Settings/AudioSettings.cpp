/*
 * Builds the audio settings tab and keeps its widgets in step with the models. The constructor
 * creates the sections and connects user input; the handlers pass changes to edit(), which sends a
 * changed copy of the settings to the model. Two choices take a detour: turning on the relay may
 * also pick an application, and a scope other than all system audio is refused. In the other
 * direction refresh() reads the models and rewrites values, visibility and enabled state, with
 * widget signals blocked where a write could be taken for input.
 */
#include "ZentavoApp/Settings/AudioSettings.h"

#include "ZentavoApp/Settings/SettingsText.h"

#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Settings/SettingsPanelTexts.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cmath>

namespace zentavo::app::settings {

namespace {


// Fills a picker of optional texts; the entry that matches `current` is shown, none when it is
// not listed.
void fillOptionalTexts(QComboBox& box, const std::vector<std::pair<QString, std::optional<std::string>>>& choices,
                       const std::optional<std::string>& current) {
    // Clearing and refilling moves the current index, which must not reach listeners as a choice.
    const QSignalBlocker block(&box);
    box.clear();
    // Stays -1 when nothing matches, which leaves the box blank. A stored microphone that is no
    // longer listed thus shows as no selection instead of as the first entry, and the setting
    // itself is untouched.
    int selected = -1;
    for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
        const auto& [title, value] = choices[static_cast<std::size_t>(i)];
        // An entry without a value carries an invalid QVariant, which optionalText() turns back
        // into nullopt when the entry is picked.
        box.addItem(title, value ? QVariant(QString::fromStdString(*value)) : QVariant());
        if (value == current) selected = i;
    }
    box.setCurrentIndex(selected);
}

std::optional<std::string> optionalText(const QVariant& data) {
    if (!data.isValid() || data.isNull()) return std::nullopt;
    return data.toString().toStdString();
}

}  // namespace

// The control passes each slider move to the write callback and keeps no gain of its own. The
// percentage changes only in show(), so the owner has to call show() with the new gain for the
// text to follow the slider.
GainControl::GainControl(const QString& title, std::function<void(float)> write, QWidget* parent)
    : QWidget(parent), write_(std::move(write)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* row = new QHBoxLayout;
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, 40);  // 0 to 2 in steps of 0.05
    slider_->setMinimumWidth(200);
    slider_->setAccessibleName(title);
    percent_ = new QLabel(this);
    percent_->setFixedWidth(44);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row->addWidget(slider_, 1);
    row->addWidget(percent_);
    column->addLayout(row);
    meter_ = new QProgressBar(this);
    // A thousand steps let the bar move more finely than whole percents would.
    meter_->setRange(0, 1000);
    meter_->setTextVisible(false);
    meter_->setMaximumHeight(6);
    meter_->setAccessibleName(title + QStringLiteral(" level"));
    column->addWidget(meter_);
    // valueChanged also fires for setValue(), which is why show() blocks it. Step 30 writes 30 *
    // 0.05 = 1.5.
    connect(slider_, &QSlider::valueChanged, this, [this](int step) {
        // The slider works in double precision; the stored gain is 32-bit.
        write_(static_cast<float>(step * 0.05));
    });
}

void GainControl::show(float gain, float level) {
    {
        // Without the blocker, showing a gain could write it back rounded to a slider step: a
        // stored 0.52 would become 0.5.
        const QSignalBlocker block(slider_);
        // Rounding matters because the 32-bit gain is inexact: 0.7f divided by 0.05 is just under
        // 14, and truncation would show step 13. QSlider clamps a step outside its range.
        slider_->setValue(static_cast<int>(std::lround(static_cast<double>(gain) / 0.05)));
    }
    percent_->setText(QString::fromStdString(gainPercentText(gain)));
    // QProgressBar ignores a value outside its range, so the bar moves only for fractions from 0
    // to 1; 0.25 becomes 250.
    meter_->setValue(static_cast<int>(std::lround(meterFraction(level) * 1000)));
}

// The models are held by reference and must outlive the tab.
AudioSettings::AudioSettings(AppModel& commands, const SessionModel& session, const SourcesModel& sources,
                             const AudioModel& audio, const LiveShareModel& liveShare, QWidget* parent)
    : SettingsTab(parent),
      commands_(commands),
      session_(session),
      sources_(sources),
      audio_(audio),
      liveShare_(liveShare) {
    // The level meters show the diagnostics snapshot.
    refreshOn({&session, &sources, &audio, &liveShare});
    refreshOn(session, &SessionModel::diagnosticsChanged);
    relay_ = addSection(QStringLiteral("Experimental Discord Audio Relay"));
    relayToggle_ = new QCheckBox(QStringLiteral("Share system audio through Discord"));
    relayToggle_->setObjectName(QStringLiteral("relayToggle"));
    relay_->addRow(relayToggle_);
    relayApplication_ = new QComboBox;
    relayApplication_->setObjectName(QStringLiteral("relayApplication"));
    relay_->addLabelledRow(QStringLiteral("Discord app"), relayApplication_);
    relayStatus_ = new SymbolLabel;
    relayStatus_->setObjectName(QStringLiteral("relayStatus"));
    relay_->addRow(relayStatus_);
    relay_->addRow(noteLabel(
        "Start Zentavo, share the Zentavo Live window in Discord, and enable Discord\u2019s Share Stream Audio option. Zentavo "
        "relays system audio only; keep your real microphone selected in Discord. Discord and its helpers are excluded to "
        "prevent echo."));
    relayProtectedNotice_ = new SymbolLabel;
    relayProtectedNotice_->set("Protected Applications and the experimental audio relay cannot run together yet.",
                               "hand.raised.slash", surface::Tint::orange, true);
    relay_->addRow(relayProtectedNotice_);
    // Neither clicked nor the boxes' activated fires for setChecked() or setCurrentIndex(), so
    // refresh() does not set off these handlers.
    connect(relayToggle_, &QCheckBox::clicked, this, [this](bool on) { setLiveAudioRelayEnabled(on); });
    connect(relayApplication_, &QComboBox::activated, this, [this](int index) {
        // The value is copied out before edit(), since the change may lead to a refresh that
        // refills this box. Index 0 yields nullopt, which clears the stored application.
        const auto value = optionalText(relayApplication_->itemData(index));
        edit([&](core::RecordingSettings& s) { s.liveAudioMeetingApplicationID = value; });
    });

    recordingAudio_ = addSection(QStringLiteral("Recording Audio"));
    recordingAudioLabel_ = new SymbolLabel;
    recordingAudio_->addRow(recordingAudioLabel_);
    recordingAudioNote_ = noteLabel({});
    recordingAudio_->addRow(recordingAudioNote_);

    auto* soundSources = addSection(QStringLiteral("Sources"));
    systemAudio_ = new QCheckBox(QStringLiteral("Capture system audio"));
    systemAudio_->setObjectName(QStringLiteral("captureSystemAudio"));
    soundSources->addRow(systemAudio_);
    scope_ = new QComboBox;
    scope_->setObjectName(QStringLiteral("systemAudioScope"));
    for (const auto scope : core::allSystemAudioScopes()) {
        scope_->addItem(QString::fromStdString(systemAudioScopeRowTitle(scope)), static_cast<int>(scope));
        // The default model of a QComboBox is a QStandardItemModel, which lets a single entry be
        // disabled; the entry just added sits at count() - 1.
        if (!core::isSupported(scope)) {
            // Listed, marked and not selectable.
            if (auto* items = qobject_cast<QStandardItemModel*>(scope_->model())) items->item(scope_->count() - 1)->setEnabled(false);
        }
    }
    soundSources->addLabelledRow(QStringLiteral("System Audio Scope"), scope_);
    soundSources->addRow(
        noteLabel("All System Audio is the verified default. Selected-application audio isolation remains unavailable "
                  "until runtime verification proves it safe."));
    microphone_ = new QCheckBox(QStringLiteral("Capture microphone"));
    microphone_->setObjectName(QStringLiteral("captureMicrophone"));
    soundSources->addRow(microphone_);
    device_ = new QComboBox;
    device_->setObjectName(QStringLiteral("microphoneDevice"));
    device_->setMinimumWidth(200);
    soundSources->addLabelledRow(QStringLiteral("Microphone"), device_);
    lockedNote_ = noteLabel("Audio sources and microphone device are locked for this session; gain and mute remain live.");
    soundSources->addRow(lockedNote_);
    excluded_ = new QComboBox;
    excluded_->setObjectName(QStringLiteral("excludedContentAudio"));
    for (const auto behavior : core::allExcludedContentAudioBehaviors()) {
        excluded_->addItem(qsv(core::title(behavior)), static_cast<int>(behavior));
    }
    // The row is kept as well as the box, because refresh() shows or hides the row as a whole.
    excludedRow_ = soundSources->addLabelledRow(QStringLiteral("Audio During Excluded Content"), excluded_);
    connect(systemAudio_, &QCheckBox::clicked, this, [this](bool on) { edit([&](auto& s) { s.capturesSystemAudio = on; }); });
    connect(microphone_, &QCheckBox::clicked, this, [this](bool on) { edit([&](auto& s) { s.capturesMicrophone = on; }); });
    connect(scope_, &QComboBox::activated, this,
            [this](int index) { setSystemAudioScope(static_cast<core::SystemAudioScope>(scope_->itemData(index).toInt())); });
    connect(device_, &QComboBox::activated, this, [this](int index) {
        const auto value = optionalText(device_->itemData(index));
        edit([&](core::RecordingSettings& s) { s.microphoneDeviceID = value; });
    });
    connect(excluded_, &QComboBox::activated, this, [this](int index) {
        const auto value = static_cast<core::ExcludedContentAudioBehavior>(excluded_->itemData(index).toInt());
        edit([&](core::RecordingSettings& s) { s.excludedContentAudioBehavior = value; });
    });

    auto* mix = addSection(QStringLiteral("Mix"));
    // Each slider step goes through edit() and so sends a full copy of the settings, not just the
    // gain.
    systemGain_ = new GainControl(QStringLiteral("System Audio"), [this](float gain) {
        edit([&](core::RecordingSettings& s) { s.systemAudioGain = gain; });
    });
    systemGain_->setObjectName(QStringLiteral("systemAudioGain"));
    systemGainRow_ = mix->addLabelledRow(QStringLiteral("System Audio"), systemGain_);
    microphoneGain_ = new GainControl(QStringLiteral("Microphone"), [this](float gain) {
        edit([&](core::RecordingSettings& s) { s.microphoneGain = gain; });
    });
    microphoneGain_->setObjectName(QStringLiteral("microphoneGain"));
    microphoneGainRow_ = mix->addLabelledRow(QStringLiteral("Microphone"), microphoneGain_);
    mute_ = new QCheckBox(QStringLiteral("Mute microphone"));
    mute_->setObjectName(QStringLiteral("muteMicrophone"));
    mix->addRow(mute_);
    mix->addRow(noteLabel("Sources are converted to 48 kHz stereo float, aligned by presentation timestamp, safely limited, and "
                          "encoded to one AAC track."));
    connect(mute_, &QCheckBox::clicked, this, [this](bool on) { edit([&](auto& s) { s.microphoneMuted = on; }); });
    // Must come last: refresh() dereferences the widgets created above.
    refresh();
}

// Starts from the model's settings at the time of the call, not from what the widgets show, so
// only the fields that the given function sets are changed.
void AudioSettings::edit(const std::function<void(core::RecordingSettings&)>& change) {
    core::RecordingSettings settings = sources_.settings();
    change(settings);
    commands_.setSettings(std::move(settings));
}

// Turning the relay on picks the first listed application if none is stored yet. With A and B
// listed and nothing stored, A is chosen; a stored B is kept, even when it is not listed. Turning
// the relay off leaves the stored application as it is.
void AudioSettings::setLiveAudioRelayEnabled(bool enabled) {
    edit([&](core::RecordingSettings& s) { s.liveAudioRelayEnabled = enabled; });
    if (!enabled) return;
    const auto applications = sources_.discordAudioRelayApplications();
    if (!sources_.settings().liveAudioMeetingApplicationID && !applications.empty()) {
        const std::string first = applications.front().identity.id();
        // A second, separate edit: it copies the settings anew and so carries whatever the first
        // one left in the model.
        edit([&](core::RecordingSettings& s) { s.liveAudioMeetingApplicationID = first; });
    }
}

void AudioSettings::setSystemAudioScope(core::SystemAudioScope scope) {
    if (scope != core::SystemAudioScope::allSystemAudio) {
        // The fixed text stands in when the scope has no message of its own.
        commands_.setPresentedError(std::string(core::availabilityMessage(scope).value_or(
            "Selected-application audio isolation is not currently supported.")));
        // The box already shows the refused entry; this puts the stored scope back.
        refresh();
        return;
    }
    edit([&](core::RecordingSettings& s) { s.systemAudioScope = core::SystemAudioScope::allSystemAudio; });
}

void AudioSettings::refresh() {
    const auto& s = sources_.settings();
    const bool active = session_.isSessionActive();
    const bool applies = audioAppliesToCurrentMode(session_.currentSessionMode());
    const auto relayApplications = sources_.discordAudioRelayApplications();

    // Takes both the selected and the active mode, whereas the check for whether audio applies
    // takes the current mode alone.
    const bool relayVisible = relaySectionsVisible(session_.selectedSessionMode(), session_.activeSessionMode());
    relay_->setVisible(relayVisible);
    recordingAudio_->setVisible(relayVisible);
    {
        const QSignalBlocker block(relayToggle_);
        relayToggle_->setChecked(s.liveAudioRelayEnabled);
    }
    relayToggle_->setEnabled(!active);
    // The entry without a value lets the user drop the choice, and is the one shown while nothing
    // is stored.
    std::vector<std::pair<QString, std::optional<std::string>>> relayChoices{{QStringLiteral("Choose running Discord\u2026"), std::nullopt}};
    for (const auto& entry : relayApplications) relayChoices.emplace_back(QString::fromStdString(entry.lastKnownName), entry.identity.id());
    fillOptionalTexts(*relayApplication_, relayChoices, s.liveAudioMeetingApplicationID);
    // Enabling goes to the parent widget, and Qt passes it on to the children, so whatever shares
    // that parent is greyed out with the box. The application can be changed only while the relay
    // is on and no session is active.
    relayApplication_->parentWidget()->setEnabled(!active && s.liveAudioRelayEnabled);
    const auto status =
        relayStatusRow(active, s.liveAudioRelayEnabled, relayApplications.empty(), liveShare_.discordAudioRelayState());
    // Without a status the label is hidden and simply keeps its old text.
    relayStatus_->setVisible(status.has_value());
    if (status) {
        relayStatus_->set(status->label.text, status->label.symbol, status->orange ? surface::Tint::orange : surface::Tint::tertiary,
                          false);
    }
    // This is a notice only: when both settings are on, this tab clears neither of them.
    relayProtectedNotice_->setVisible(s.liveAudioRelayEnabled && !s.protectedApplicationIdentities().empty());
    const auto texts = recordingAudioTexts(applies, session_.selectedSessionMode(), s.liveAudioRelayEnabled);
    recordingAudioLabel_->set(texts.label.text, texts.label.symbol, surface::Tint::tertiary, false);
    setNoteText(*recordingAudioNote_, texts.note);

    // Sources lock during a session and also when audio has no part in the current mode. With no
    // session and a mode that uses audio this is false || false, so the source controls are open.
    const bool sourcesLocked = active || !applies;
    {
        // setChecked() and setCurrentIndex() emit change signals even when code calls them; the
        // blockers last until the end of this block.
        const QSignalBlocker a(systemAudio_), b(microphone_), c(mute_), d(scope_), e(excluded_);
        systemAudio_->setChecked(s.capturesSystemAudio);
        microphone_->setChecked(s.capturesMicrophone);
        mute_->setChecked(s.microphoneMuted);
        // findData() gives -1 for a value that the box does not list, which blanks the box.
        scope_->setCurrentIndex(scope_->findData(static_cast<int>(s.systemAudioScope)));
        excluded_->setCurrentIndex(excluded_->findData(static_cast<int>(s.excludedContentAudioBehavior)));
    }
    systemAudio_->setEnabled(!sourcesLocked);
    // The scope can be changed only while system audio is captured, and the device below only
    // while the microphone is.
    scope_->parentWidget()->setEnabled(s.capturesSystemAudio && !sourcesLocked);
    microphone_->setEnabled(!sourcesLocked);
    // Built anew on each refresh from the model's present list of microphones; the first entry
    // stands for no stored device ID.
    std::vector<std::pair<QString, std::optional<std::string>>> devices{{QStringLiteral("System Default"), std::nullopt}};
    for (const auto& device : audio_.microphones()) {
        devices.emplace_back(QString::fromStdString(device.name), device.id);
    }
    fillOptionalTexts(*device_, devices, s.microphoneDeviceID);
    device_->parentWidget()->setEnabled(s.capturesMicrophone && !sourcesLocked);
    // Tied to the session alone: when the mode is what locks the sources, a note about this
    // session would be wrong.
    lockedNote_->setVisible(active);
    excludedRow_->setVisible(core::usesAllowedDisplaySelection(s.sourceMode) || core::usesApplicationSelection(s.sourceMode));
    excluded_->parentWidget()->setEnabled(!sourcesLocked);

    // Gains come from the settings and levels from the diagnostics snapshot, so a new snapshot
    // also sets the slider again.
    systemGain_->show(s.systemAudioGain, session_.diagnostics().systemAudioLevel);
    microphoneGain_->show(s.microphoneGain, session_.diagnostics().microphoneLevel);
    // Unlike the sources, the gains and the mute do not look at the active flag, so the mix can be
    // changed during a session. The mute also needs the microphone to be captured.
    systemGainRow_->setEnabled(applies);
    microphoneGainRow_->setEnabled(applies);
    mute_->setEnabled(s.capturesMicrophone && applies);
}

}  // namespace zentavo::app::settings
