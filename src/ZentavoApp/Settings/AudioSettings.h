#pragma once

#include "ZentavoApp/Settings/SettingsTab.h"
#include "ZentavoCore/Selection/CapturePolicies.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QSlider>

#include <functional>

namespace zentavo::app::settings {

// A gain slider (0 to 2 in steps of 0.05) with its percentage, over a level meter.
class GainControl final : public QWidget {
public:
    GainControl(const QString& title, std::function<void(float)> write, QWidget* parent = nullptr);
    void show(float gain, float level);
    [[nodiscard]] QSlider& slider() { return *slider_; }
    [[nodiscard]] QString percentText() const { return percent_->text(); }
    [[nodiscard]] int meterValue() const { return meter_->value(); }

private:
    QSlider* slider_;
    QLabel* percent_;
    QProgressBar* meter_;
    std::function<void(float)> write_;
};

// The Audio tab: the Discord relay in the live modes, the sources, the mix.
class AudioSettings final : public SettingsTab {
public:
    AudioSettings(AppModel& commands, const SessionModel& session, const SourcesModel& sources, const AudioModel& audio,
                  const LiveShareModel& liveShare, QWidget* parent = nullptr);
    void refresh() override;

    // The derived bindings.
    void setLiveAudioRelayEnabled(bool enabled);
    // Any scope but all system audio is refused with the model's error text.
    void setSystemAudioScope(core::SystemAudioScope scope);

private:
    void edit(const std::function<void(core::RecordingSettings&)>& change);

    AppModel& commands_;
    const SessionModel& session_;
    const SourcesModel& sources_;
    const AudioModel& audio_;
    const LiveShareModel& liveShare_;
    FormSection* relay_;
    QCheckBox* relayToggle_;
    QComboBox* relayApplication_;
    SymbolLabel* relayStatus_;
    SymbolLabel* relayProtectedNotice_;
    FormSection* recordingAudio_;
    SymbolLabel* recordingAudioLabel_;
    QLabel* recordingAudioNote_;
    QCheckBox* systemAudio_;
    QComboBox* scope_;
    QCheckBox* microphone_;
    QComboBox* device_;
    QLabel* lockedNote_;
    QWidget* excludedRow_;
    QComboBox* excluded_;
    GainControl* systemGain_;
    GainControl* microphoneGain_;
    QWidget* systemGainRow_;
    QWidget* microphoneGainRow_;
    QCheckBox* mute_;
};

}  // namespace zentavo::app::settings
