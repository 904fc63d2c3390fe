#pragma once

#include "ZentavoApp/Model/ModelParts.h"
#include "ZentavoApp/Shortcuts/ShortcutSettings.h"

#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <optional>
#include <string>

namespace zentavo::platform {
class UserDefaults;
}

namespace zentavo::app {

class AppModel;
class SoftwareUpdateController;

namespace settings {
class AudioSettings;
class DiagnosticsSettings;
class OutputSettings;
class PermissionSettings;
class RecordingVideoSettings;
class SettingsTab;
class SoftwareUpdateSettings;
class WindowVisibilityProbe;
}  // namespace settings

// The lower part of the main window: six tabs (Source & Video, Audio, Output, Permissions,
// Updates, Diagnostics), each handed the parts of the application model it shows and listening
// to them itself. The panel owns what the tabs share: the selected tab (only that one redraws),
// whether the window can really be seen (which drives the live source previews), saving and
// registering the global shortcuts after they change, and the alert that shows the session's
// error text. Controls take effect at once; there is no Apply button.
class SettingsPanel final : public QWidget {
    Q_OBJECT

public:
    enum class Tab { recording, audio, output, permissions, updates, diagnostics };

    // Shortcuts are saved into `defaults` (the standard user defaults when null).
    SettingsPanel(AppModel& commands, const ModelParts& parts, SoftwareUpdateController& softwareUpdates,
                  platform::UserDefaults* defaults = nullptr, QWidget* parent = nullptr);
    ~SettingsPanel() override;

    [[nodiscard]] Tab selectedTab() const;
    void selectTab(Tab tab);
    [[nodiscard]] bool windowIsVisible() const { return windowIsVisible_; }
    [[nodiscard]] QTabWidget& tabs() { return *tabs_; }
    [[nodiscard]] settings::RecordingVideoSettings& recordingTab() { return *recording_; }
    [[nodiscard]] settings::AudioSettings& audioTab() { return *audio_; }
    [[nodiscard]] settings::OutputSettings& outputTab() { return *output_; }
    [[nodiscard]] settings::PermissionSettings& permissionsTab() { return *permissions_; }
    [[nodiscard]] settings::SoftwareUpdateSettings& updatesTab() { return *updates_; }
    [[nodiscard]] settings::DiagnosticsSettings& diagnosticsTab() { return *diagnostics_; }
    // The error alert while it is shown.
    [[nodiscard]] QMessageBox* alert() const { return alert_; }

    // The probe's publication (the visibility reader writes only a changed value).
    void updateVisibility(bool visible);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void shortcutsMayHaveChanged();
    void showCurrentTab();
    void updatePreviewVisibility();
    void presentError();

    AppModel& commands_;
    const SessionModel& session_;
    const EnvironmentModel& environment_;
    platform::UserDefaults& defaults_;
    QTabWidget* tabs_;
    settings::RecordingVideoSettings* recording_;
    settings::AudioSettings* audio_;
    settings::OutputSettings* output_;
    settings::PermissionSettings* permissions_;
    settings::SoftwareUpdateSettings* updates_;
    settings::DiagnosticsSettings* diagnostics_;
    settings::WindowVisibilityProbe* probe_;
    bool windowIsVisible_ = false;
    ShortcutSettings shownShortcuts_;
    QPointer<QMessageBox> alert_;
};

}  // namespace zentavo::app
