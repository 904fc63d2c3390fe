#pragma once

#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Overlay/OverlayPanelController.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;

namespace zentavo::platform {
class UserDefaults;
}

namespace zentavo::app {

class AppModel;

namespace surface {
class Dot;
}

// The session overlay's content: status dot, status and elapsed time, what is captured and
// how, and the Capture Lock, microphone, pause-or-resume and stop buttons. Rebuilt at every
// change of the session, the sources or the shortcuts (the Capture Lock's title names its
// shortcut) while it shows, and as it comes into view; the clock alone redraws the elapsed time.
class RecordingOverlayView final : public QWidget {
public:
    RecordingOverlayView(AppModel& commands, const SessionModel& session, const SourcesModel& sources,
                         const EnvironmentModel& environment, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    QPointer<AppModel> commands_;
    const SessionModel& session_;
    const SourcesModel& sources_;
    const EnvironmentModel& environment_;
    surface::Dot* dot_;
    QLabel* statusTitle_;
    QLabel* elapsed_;
    QLabel* contentDescription_;
    QLabel* sourceDetail_;
    QLabel* sourceBadge_;
    QToolButton* captureLock_;
    QToolButton* microphone_;
    QToolButton* pauseResume_;
    QToolButton* stop_;
};

// The overlay controller the application model builds on first use: its panel shows a
// RecordingOverlayView of the model and follows the model's active display.
[[nodiscard]] std::shared_ptr<OverlayPanelController> makeOverlayPanelController(AppModel& model,
                                                                                 platform::UserDefaults* defaults);

}  // namespace zentavo::app
