#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zentavo::app {

class AppModel;

namespace surface {
class StatusBadge;
class SingleLineRow;
class SymbolTextLabel;
}  // namespace surface

// The top band of the main window: the status badge, the status lines (title and elapsed time;
// mode, display, source and audio; the live content with Capture Lock, or the pointer's
// display) and the primary session buttons, or a progress row while none applies. It keeps
// nothing of its own: every change of the model rebuilds it.
class MainStatusHeader final : public QWidget {
public:
    explicit MainStatusHeader(AppModel& model, QWidget* parent = nullptr);

    void refresh();

private:
    QPointer<AppModel> model_;
    surface::StatusBadge* badge_;
    QLabel* statusTitle_;
    QLabel* elapsed_;
    surface::SingleLineRow* summaryRow_;
    QWidget* contentRow_;
    QLabel* contentDescription_;
    surface::SymbolTextLabel* lockStatus_;
    QLabel* pointerLine_;
    QPushButton* start_;
    QPushButton* pause_;
    QPushButton* resume_;
    QPushButton* captureLock_;
    QPushButton* stop_;
    QWidget* progressRow_;
    QLabel* progressTitle_;
};

}  // namespace zentavo::app
