#pragma once

#include "ZentavoApp/Model/ModelParts.h"
#include "ZentavoApp/Settings/SettingsTab.h"
#include "ZentavoCore/ApplicationPolicies/PermissionPresentation.h"
#include "ZentavoCore/Recording/PermissionReset.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>
#include <string>

namespace zentavo::app::settings {

// One permission: its status icon, title and guidance, the status word, the next useful action
// and "Open Settings".
class PermissionRow final : public QWidget {
public:
    PermissionRow(const QString& title, std::function<void()> request, std::function<void()> openSettings,
                  std::function<void()> recheck, std::function<void()> quit, QWidget* parent = nullptr);
    void setPresentation(const core::PermissionPresentation& presentation);
    [[nodiscard]] QPushButton& primaryButton() { return *primary_; }
    [[nodiscard]] QPushButton& settingsButton() { return *settings_; }

private:
    QLabel* icon_;
    QLabel* guidance_;
    QLabel* status_;
    QPushButton* primary_;
    QPushButton* settings_;
    core::PermissionPresentationAction action_ = core::PermissionPresentationAction::none;
};

// The Permissions tab: screen-capture and microphone access with their actions, the reset of a
// saved decision through a terminal after a confirmation, and the privacy statement.
class PermissionSettings final : public SettingsTab {
public:
    // Shows the permissions, the session and the start readiness (which also reads the sources
    // and the audio devices).
    PermissionSettings(AppModel& commands, const ModelParts& parts, QWidget* parent = nullptr);
    void refresh() override;

    // The reset confirmation's state and buttons.
    void beginReset(core::PermissionResetScope scope);
    void cancelReset();
    void copyPendingResetCommand();
    void runPendingReset();
    [[nodiscard]] const std::optional<core::PermissionResetScope>& pendingPermissionReset() const { return pending_; }
    [[nodiscard]] const std::optional<std::string>& copiedPermissionResetCommand() const { return copied_; }
    [[nodiscard]] QMessageBox* confirmation() const { return confirmation_; }

private:
    void showConfirmation();

    AppModel& commands_;
    const SessionModel& session_;
    const EnvironmentModel& environment_;
    const StartReadiness& readiness_;
    PermissionRow* screen_;
    PermissionRow* microphone_;
    SymbolLabel* microphoneWarning_;
    QPushButton* resetScreen_;
    QPushButton* resetMicrophone_;
    QLabel* resetUnavailable_;
    SymbolLabel* copiedLabel_;
    QLabel* copiedCommand_;
    SymbolLabel* resetStatus_;
    std::optional<core::PermissionResetScope> pending_;
    std::optional<std::string> copied_;
    QPointer<QMessageBox> confirmation_;
    QPushButton* runButton_ = nullptr;
};

}  // namespace zentavo::app::settings
