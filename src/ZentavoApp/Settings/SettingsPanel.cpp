/*
 * Hosts the settings tabs and keeps three things in step with the model: which tab is live,
 * whether the source previews run, and the error alert. A tab change marks one page as current and
 * refreshes it, then works out preview visibility again. The visibility probe feeds the same
 * preview decision from the window's side. Changes in the environment part lead to saving and
 * registering shortcuts, while changes in the session part open, update or close a single alert.
 */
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

#include <QVBoxLayout>

namespace zentavo::app {

using namespace settings;

// A null defaults pointer selects the standard user defaults. The shortcuts are copied at
// construction, so a later change signal leads to a save only if they differ from this starting
// value.
SettingsPanel::SettingsPanel(AppModel& commands, const ModelParts& parts, SoftwareUpdateController& softwareUpdates,
                             platform::UserDefaults* defaults, QWidget* parent)
    : QWidget(parent),
      commands_(commands),
      session_(parts.session),
      environment_(parts.environment),
      defaults_(defaults != nullptr ? *defaults : platform::UserDefaults::standard()),
      tabs_(new QTabWidget(this)),
      shownShortcuts_(parts.environment.shortcutSettings()) {
    setObjectName(QStringLiteral("settingsPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(tabs_);
    recording_ = new RecordingVideoSettings(commands, parts, tabs_);
    audio_ = new AudioSettings(commands, parts.session, parts.sources, parts.audio, parts.liveShare, tabs_);
    output_ = new OutputSettings(commands, parts.session, parts.sources, parts.output, parts.environment, tabs_);
    permissions_ = new PermissionSettings(commands, parts, tabs_);
    updates_ = new SoftwareUpdateSettings(softwareUpdates, tabs_);
    diagnostics_ = new DiagnosticsSettings(commands, parts.session, parts.sources, tabs_);
    // selectedTab() and selectTab() cast between Tab and the tab index, so the order of these rows
    // must match the order of the enumerators.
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
    // The change handler is not connected yet, so the first page has to be marked current by hand.
    tabs_->setCurrentIndex(0);
    recording_->setCurrent(true);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        showCurrentTab();
        updatePreviewVisibility();
    });
    probe_ = new WindowVisibilityProbe([this](bool visible) { updateVisibility(visible); }, this);
    connect(&environment_, &AppModelPart::changed, this, &SettingsPanel::shortcutsMayHaveChanged);
    connect(&session_, &AppModelPart::changed, this, &SettingsPanel::presentError);
    // An error may already be set before the connection exists, so it is picked up once here.
    presentError();
}

// The probe's callback captures this panel, so it is dismantled while the panel's members still
// exist, ahead of the base class deleting child objects.
SettingsPanel::~SettingsPanel() { probe_->dismantle(); }

SettingsPanel::Tab SettingsPanel::selectedTab() const { return static_cast<Tab>(tabs_->currentIndex()); }

void SettingsPanel::selectTab(Tab tab) { tabs_->setCurrentIndex(static_cast<int>(tab)); }

void SettingsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The top-level window is looked up on each show, since the panel may have been placed in
    // another one since construction.
    probe_->observe(window());
}

void SettingsPanel::updateVisibility(bool visible) {
    if (windowIsVisible_ == visible) return;
    windowIsVisible_ = visible;
    updatePreviewVisibility();
}

void SettingsPanel::updatePreviewVisibility() {
    // Previews need both conditions, so this runs after a change to either: the selected tab or
    // the window's visibility.
    recording_->setPreviewVisible(selectedTab() == Tab::recording && windowIsVisible_);
}

void SettingsPanel::shortcutsMayHaveChanged() {
    // Save first, then register, only when they changed.
    if (environment_.shortcutSettings() == shownShortcuts_) return;
    // The copy is updated before the calls below, so a change signal arriving during them compares
    // equal and returns early.
    shownShortcuts_ = environment_.shortcutSettings();
    shownShortcuts_.save(defaults_);
    commands_.configureShortcuts();
}

// Only the tab in view redraws on the changes of its parts; it is drawn as it comes into view.
void SettingsPanel::showCurrentTab() {
    for (int index = 0; index < tabs_->count(); ++index) {
        if (auto* tab = dynamic_cast<SettingsTab*>(tabs_->widget(index))) {
            tab->setCurrent(index == tabs_->currentIndex());
        }
    }
    if (auto* tab = dynamic_cast<SettingsTab*>(tabs_->currentWidget())) tab->refresh();
}

void SettingsPanel::presentError() {
    const auto& error = session_.presentedError();
    if (!error) {
        // Closing emits finished, whose handler resets alert_ and clears the error again.
        if (alert_) alert_->close();
        return;
    }
    const QString text = QString::fromStdString(*error);
    // An alert already open takes the new text, so errors don't stack up as several boxes.
    if (alert_) {
        alert_->setText(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zentavo"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("errorAlert"));
    // However the alert is dismissed, the error is cleared.
    connect(box, &QDialog::finished, this, [this, box] {
        // alert_ is reset before the error is cleared, so a nested presentError() finds no box to
        // close. Deletion is deferred because the box is still emitting its signal.
        if (alert_ == box) alert_ = nullptr;
        box->deleteLater();
        commands_.setPresentedError(std::nullopt);
    });
    alert_ = box;
    box->open();
}

}  // namespace zentavo::app
