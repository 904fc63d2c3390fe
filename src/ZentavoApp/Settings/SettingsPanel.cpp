#include "ZentavoApp/Settings/SettingsPanel.h"

#include "Platform/System/UserDefaults.h"
#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Settings/AudioSettings.h"
#include "ZentavoApp/Settings/DiagnosticsSettings.h"
#include "ZentavoApp/Settings/OutputSettings.h"
#include "ZentavoApp/Settings/PermissionSettings.h"
#include "ZentavoApp/Settings/RecordingVideoSettings.h"
#include "ZentavoApp/Settings/SoftwareUpdateSettings.h"
#include "ZentavoApp/Settings/WindowVisibilityProbe.h"

#include <QTimer>
#include <QVBoxLayout>

namespace zentavo::app {

using namespace settings;

SettingsPanel::SettingsPanel(AppModel& model, SoftwareUpdateController& softwareUpdates, platform::UserDefaults* defaults,
                             QWidget* parent)
    : QWidget(parent),
      model_(model),
      defaults_(defaults != nullptr ? *defaults : platform::UserDefaults::standard()),
      tabs_(new QTabWidget(this)),
      shownShortcuts_(model.shortcutSettings()) {
    setObjectName(QStringLiteral("settingsPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(tabs_);
    recording_ = new RecordingVideoSettings(model, tabs_);
    audio_ = new AudioSettings(model, tabs_);
    output_ = new OutputSettings(model, tabs_);
    permissions_ = new PermissionSettings(model, tabs_);
    updates_ = new SoftwareUpdateSettings(softwareUpdates, tabs_);
    diagnostics_ = new DiagnosticsSettings(model, tabs_);
    const std::pair<QWidget*, std::pair<const char*, const char*>> pages[] = {
        {recording_, {"Source & Video", "rectangle.on.rectangle"}},
        {audio_, {"Audio", "waveform"}},
        {output_, {"Output", "folder"}},
        {permissions_, {"Permissions", "hand.raised"}},
        {updates_, {"Updates", "arrow.triangle.2.circlepath"}},
        {diagnostics_, {"Diagnostics", "gauge.with.dots.needle.67percent"}},
    };
    for (const auto& [page, label] : pages) {
        // A tab title's "&" would mark a keyboard mnemonic; it is shown as written.
        tabs_->addTab(page, QIcon(symbolPixmap(label.second, surface::Tint::secondary, 16)),
                      QString::fromUtf8(label.first).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    tabs_->setCurrentIndex(0);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        refreshCurrentTab();
        updatePreviewVisibility();
    });
    probe_ = new WindowVisibilityProbe([this](bool visible) { updateVisibility(visible); }, this);
    const std::initializer_list<const AppModelPart*> parts = {&model_.session(), &model_.sources(), &model_.audio(),
                                                              &model_.output(), &model_.environment(), &model_.liveShare()};
    for (const AppModelPart* part : parts) {
        connect(part, &AppModelPart::changed, this, [this, part] { partChanged(*part); });
    }
    // The pointer's display and the frontmost application show on the source and diagnostics tabs.
    connect(&model_.sources(), &SourcesModel::pointerChanged, this, [this] {
        if (selectedTab() == Tab::recording || selectedTab() == Tab::diagnostics) scheduleRefresh();
    });
    // The audio levels and the diagnostics tab show the snapshot; other tabs do not.
    connect(&model_.session(), &SessionModel::diagnosticsChanged, this, [this] {
        if (selectedTab() == Tab::audio || selectedTab() == Tab::diagnostics) scheduleRefresh();
    });
    presentError();
}

SettingsPanel::~SettingsPanel() { probe_->dismantle(); }

SettingsPanel::Tab SettingsPanel::selectedTab() const { return static_cast<Tab>(tabs_->currentIndex()); }

void SettingsPanel::selectTab(Tab tab) { tabs_->setCurrentIndex(static_cast<int>(tab)); }

void SettingsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    probe_->observe(window());
}

void SettingsPanel::updateVisibility(bool visible) {
    if (windowIsVisible_ == visible) return;
    windowIsVisible_ = visible;
    updatePreviewVisibility();
}

void SettingsPanel::updatePreviewVisibility() {
    recording_->setPreviewVisible(selectedTab() == Tab::recording && windowIsVisible_);
}

void SettingsPanel::partChanged(const AppModelPart& part) {
    // Shortcuts: save first, then register, only when they changed.
    if (&part == &model_.environment() && model_.shortcutSettings() != shownShortcuts_) {
        shownShortcuts_ = model_.shortcutSettings();
        shownShortcuts_.save(defaults_);
        model_.configureShortcuts();
    }
    if (&part == &model_.session()) presentError();
    if (currentTabShows(part)) scheduleRefresh();
}

// What each tab reads, its derived texts included (the start availability reads the
// permissions, the microphones and the sources).
bool SettingsPanel::currentTabShows(const AppModelPart& part) const {
    const bool session = &part == &model_.session();
    const bool sources = &part == &model_.sources();
    const bool audio = &part == &model_.audio();
    const bool output = &part == &model_.output();
    const bool environment = &part == &model_.environment();
    const bool liveShare = &part == &model_.liveShare();
    switch (selectedTab()) {
    case Tab::recording:
        return session || sources || audio || environment;
    case Tab::audio:
        return session || sources || audio || liveShare;
    case Tab::output:
        return session || sources || output || environment;
    case Tab::permissions:
        return session || sources || audio || environment;
    case Tab::updates:
        return false;
    case Tab::diagnostics:
        return session || sources;
    }
    return true;
}

void SettingsPanel::scheduleRefresh() {
    // Many changes arrive in one turn of the event loop; the tab is drawn once for them.
    if (!refreshScheduled_) {
        refreshScheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshScheduled_ = false;
            refreshCurrentTab();
        });
    }
}

void SettingsPanel::refreshCurrentTab() {
    if (auto* tab = dynamic_cast<SettingsTab*>(tabs_->currentWidget())) tab->refresh();
}

void SettingsPanel::presentError() {
    const auto& error = model_.presentedError();
    if (!error) {
        if (alert_) alert_->close();
        return;
    }
    const QString text = QString::fromStdString(*error);
    if (alert_) {
        alert_->setText(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zentavo"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("errorAlert"));
    // However the alert is dismissed, the error is cleared.
    connect(box, &QDialog::finished, this, [this, box] {
        if (alert_ == box) alert_ = nullptr;
        box->deleteLater();
        model_.setPresentedError(std::nullopt);
    });
    alert_ = box;
    box->open();
}

}  // namespace zentavo::app
