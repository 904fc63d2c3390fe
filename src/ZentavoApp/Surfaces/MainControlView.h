#pragma once

#include "ZentavoApp/Model/ModelParts.h"

#include <QGroupBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zentavo::app {

class AppModel;
class MainStatusHeader;
namespace surface {
class SymbolTextLabel;
}

// "Session Output": the mode picker, the live-window button and the selected mode's
// explanation.
class SessionModePicker final : public QGroupBox {
public:
    SessionModePicker(AppModel& commands, const SessionModel& session, const LiveShareModel& liveShare,
                      QWidget* parent = nullptr);
    void refresh();
    // Whether the live-window button is offered now.
    [[nodiscard]] static bool shouldOfferLiveWindowControl(const SessionModel& session,
                                                           const LiveShareModel& liveShare);

private:
    QPointer<AppModel> commands_;
    const SessionModel& session_;
    const LiveShareModel& liveShare_;
    QButtonGroup* modes_;
    QPushButton* liveWindow_;
    QLabel* explanation_;
};

// First-run permission setup, shown until the first run is completed.
class FirstRunView final : public QGroupBox {
public:
    // Shows the permissions and whether the first run can be completed (the start readiness,
    // which also reads the session, the sources and the audio devices).
    FirstRunView(AppModel& commands, const ModelParts& parts, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<AppModel> commands_;
    const EnvironmentModel& environment_;
    const StartReadiness& readiness_;
    QPushButton* complete_;
    QWidget* screenSummary_;
    QWidget* microphoneSummary_;
    surface::SymbolTextLabel* microphoneMessage_;
};

// Asks for a replacement while the fixed display of a running recording is gone.
class FixedDisplayRecoveryView final : public QGroupBox {
public:
    FixedDisplayRecoveryView(AppModel& commands, const SessionModel& session, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<AppModel> commands_;
    const SessionModel& session_;
    QComboBox* replacement_;
    QPushButton* continue_;
    QLabel* connectDisplay_;
    std::uint32_t shownRecovery_ = 0;
    bool filling_ = false;
};

// The presented error with a "Dismiss" button.
class ErrorBanner final : public QWidget {
public:
    ErrorBanner(QWidget* parent, std::function<void()> dismiss);
    void setMessage(const std::string& message);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* message_;
};

// The whole content of the main window: status header, session-output picker, the recovery,
// first-run and error views while they are needed, a divider and the settings panel. Each view
// in it is handed the parts it shows; the content itself shows which banners are needed.
class MainControlView final : public QWidget {
public:
    MainControlView(AppModel& commands, const ModelParts& parts, QWidget* parent = nullptr);
    void refresh();
    // The settings panel below the divider (the view takes ownership).
    void setSettingsPanel(QWidget* panel);

private:
    QPointer<AppModel> commands_;
    const SessionModel& session_;
    const EnvironmentModel& environment_;
    const OutputModel& output_;
    QVBoxLayout* layout_;
    MainStatusHeader* header_;
    SessionModePicker* picker_;
    FixedDisplayRecoveryView* recovery_;
    FirstRunView* firstRun_;
    ErrorBanner* error_;
    ErrorBanner* settingsReset_;
    ErrorBanner* settingsWrite_;
    QWidget* settings_;
};

}  // namespace zentavo::app
