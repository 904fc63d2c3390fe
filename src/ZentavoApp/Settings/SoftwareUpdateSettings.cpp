/*
 * Builds a settings page for software updates and keeps it in step with the update controller. The
 * constructor lays out the widgets once, and refresh() then fills in the version, the button's
 * enabled state and the status text. A click goes straight to the controller.
 */
#include "ZentavoApp/Settings/SoftwareUpdateSettings.h"

#include "Platform/System/BundleInfo.h"
#include "ZentavoApp/Settings/SettingsPanelTexts.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"

#include <QVBoxLayout>

namespace zentavo::app::settings {

// The controller is kept by reference, so it must outlive this tab.
SoftwareUpdateSettings::SoftwareUpdateSettings(SoftwareUpdateController& softwareUpdates, QWidget* parent)
    : SettingsTab(parent), softwareUpdates_(softwareUpdates) {
    auto* update = addSection(QStringLiteral("Software Update"));
    version_ = valueLabel();
    version_->setObjectName(QStringLiteral("currentVersion"));
    update->addLabelledRow(QStringLiteral("Current Version"), version_);
    check_ = new QPushButton(QStringLiteral("Check for Updates\u2026"));
    check_->setObjectName(QStringLiteral("checkForUpdates"));
    check_->setIcon(QIcon(symbolPixmap("arrow.triangle.2.circlepath", surface::Tint::accent, 16)));
    auto* buttonRow = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(check_);
    buttonLayout->addStretch(1);
    update->addRow(buttonRow);
    // Starts empty because refresh() supplies the text.
    status_ = noteLabel({});
    status_->setObjectName(QStringLiteral("updateStatus"));
    update->addRow(status_);
    connect(check_, &QPushButton::clicked, this, [this] {
        // The flag may have turned off since the button was drawn.
        if (softwareUpdates_.canCheckForUpdates()) softwareUpdates_.checkForUpdates();
    });

    auto* security = addSection(QStringLiteral("Update Security"));
    security->addRow(noteLabel(
        "Updates must come from the configured HTTPS feed and carry Zentavo's private update-key signature. The private key "
        "is never stored in the app or on the update server."));
    // Must stay last: refresh() writes through version_, check_ and status_, which hold no valid
    // pointer until the lines above assign them.
    refresh();
}

void SoftwareUpdateSettings::refresh() {
    version_->setText(QString::fromStdString(versionDescription(platform::BundleInfo::main())));
    // Only as current as the latest refresh, which is why the click handler asks again.
    check_->setEnabled(softwareUpdates_.canCheckForUpdates());
    setNoteText(*status_, softwareUpdates_.configuration().statusText());
}

}  // namespace zentavo::app::settings
