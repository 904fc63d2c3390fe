#pragma once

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
// how, and the Capture Lock, microphone, pause-or-resume and stop buttons. Rebuilt from the
// model at every change.
class RecordingOverlayView final : public QWidget {
public:
    explicit RecordingOverlayView(AppModel& model, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppModel> model_;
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
