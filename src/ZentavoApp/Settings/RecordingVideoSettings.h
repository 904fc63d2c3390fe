#pragma once

#include "ZentavoApp/Model/ModelParts.h"
#include "ZentavoApp/Settings/SettingsTab.h"
#include "ZentavoCore/Selection/CapturePolicies.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <functional>
#include <map>
#include <set>
#include <string>

namespace zentavo::app {
class SourcePreviewStore;
}

namespace zentavo::app::settings {

// The Source & Video tab: what a session captures (source mode, displays, applications,
// protected applications, the one window), the privacy preview, the preflight summary, the
// Live Share notes and the video format, with live previews of the sources on screen.
class RecordingVideoSettings final : public SettingsTab {
public:
    // Shows the session, the sources, the screen permission and the start readiness (which
    // also reads the audio devices).
    RecordingVideoSettings(AppModel& commands, const ModelParts& parts, QWidget* parent = nullptr);
    ~RecordingVideoSettings() override;

    void refresh() override;
    // Whether the panel's window can be seen and this tab is the selected one.
    void setPreviewVisible(bool visible);

    // The derived bindings.
    void setCustomBitrateEnabled(bool enabled);
    void stepBitrate(int steps);
    void chooseAutomaticMainDisplay();
    // An unsupported scope is refused with its explanation as the model's error.
    void setApplicationCaptureScope(core::ApplicationCaptureScope scope);

    [[nodiscard]] const std::set<std::string>& visibleApplicationIDs() const { return visibleApplicationIDs_; }
    [[nodiscard]] const std::set<std::string>& visibleWindowIDs() const { return visibleWindowIDs_; }
    [[nodiscard]] const std::string& lastPreviewConfigurationID() const { return configuredID_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Indicators {
        QLabel* pointer;
        QLabel* captured;
    };
    // The constructor's sections, top to bottom: each builds its group and wires its controls.
    void buildCaptureSource();
    void buildFixedDisplay();
    void buildAllowedDisplays();
    void buildApplicationsToCapture();
    void buildProtectedApplications();
    void buildWindowToCapture();
    void buildPrivacyPreview();
    void buildPreflightSummary();
    void buildLiveShare();
    void buildVideo();
    void edit(const std::function<void(core::RecordingSettings&)>& change);
    Indicators addIndicators(FormSection& section);
    void refreshDisplays();
    void refreshApplications();
    void refreshProtected();
    void refreshWindows();
    void refreshSummary();
    void refreshVideo();
    void updateVisibleCards();
    void configurePreviews(bool force);
    [[nodiscard]] bool permissionGranted() const;
    [[nodiscard]] std::string previewUnavailableMessage() const;

    AppModel& commands_;
    const SessionModel& session_;
    const SourcesModel& sources_;
    const EnvironmentModel& environment_;
    const StartReadiness& readiness_;
    SourcePreviewStore* store_;
    bool previewVisible_ = false;
    bool onScreen_ = false;
    std::string configuredID_;
    std::set<std::string> visibleApplicationIDs_;
    std::set<std::string> visibleWindowIDs_;
    QString applicationSearch_;
    QString protectedSearch_;
    QString windowSearch_;

    // Capture Source
    QButtonGroup* sourceModes_;
    QLabel* sourceLockNote_;
    SymbolLabel* sourceLock_;
    // Fixed Display
    FormSection* fixedSection_;
    CardGrid* fixedGrid_;
    SymbolLabel* reselection_;
    Indicators fixedIndicators_;
    // Allowed Displays
    FormSection* allowedSection_;
    QLabel* noDisplays_;
    CardGrid* allowedGrid_;
    QComboBox* excludedDisplay_;
    QWidget* stabilizationRow_;
    QSlider* stabilization_;
    QLabel* stabilizationText_;
    Indicators allowedIndicators_;
    // Applications to Capture
    FormSection* applicationsSection_;
    QLineEdit* applicationSearchField_;
    QPushButton* selectAll_;
    QPushButton* selectNone_;
    QPushButton* refreshApplications_;
    QCheckBox* showWithoutWindows_;
    QWidget* refreshingRow_;
    SymbolLabel* discoveryMessage_;
    CardGrid* applicationGrid_;
    QLabel* noApplications_;
    QComboBox* captureScope_;
    SymbolLabel* scopeWarning_;
    QComboBox* excludedApplication_;
    QLabel* frontmost_;
    QLabel* captured_;
    SymbolLabel* excludedFrontmost_;
    // Protected Applications
    FormSection* protectedSection_;
    QPushButton* refreshProtected_;
    QWidget* protectedList_;
    std::vector<std::pair<std::string, QCheckBox*>> protectedRows_;
    QLabel* noProtected_;
    // Window to Capture
    FormSection* windowsSection_;
    QLineEdit* windowSearchField_;
    QPushButton* clearWindow_;
    QPushButton* refreshWindows_;
    SymbolLabel* windowPermission_;
    QWidget* findingWindows_;
    QWidget* windowGroups_;
    std::vector<std::pair<std::string, QWidget*>> groupBlocks_;
    std::map<std::string, CardGrid*> groupGrids_;
    QLabel* noWindows_;
    SymbolLabel* windowUnavailable_;
    QLabel* unnamedWindows_;
    // Privacy Preview, Preflight, Live Share
    FormSection* privacySection_;
    SymbolLabel* privacy_;
    FormSection* summarySection_;
    QWidget* summaryRows_;
    std::vector<std::pair<std::string, std::vector<std::string>>> summaryShown_;
    std::vector<std::pair<std::string, QWidget*>> summaryRowWidgets_;
    SymbolLabel* summaryStatus_;
    FormSection* liveShareSection_;
    // Video
    FormSection* videoSection_;
    QComboBox* resolution_;
    QComboBox* frameRate_;
    QComboBox* codec_;
    QComboBox* transition_;
    QCheckBox* customBitrate_;
    QWidget* bitrateRow_;
    QLabel* bitrateLabel_;
    QPushButton* bitrateDown_;
    QPushButton* bitrateUp_;
    QCheckBox* showsCursor_;
    QCheckBox* recorderWindows_;
    QLabel* recorderWindowsNote_;
};

}  // namespace zentavo::app::settings
