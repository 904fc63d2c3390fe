#pragma once

#include "ZentavoApp/Model/ModelParts.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zentavo::app {

class AppModel;


// The top band of the main window: the status badge, the status lines (title and elapsed time;
// mode, display, source and audio; the live content with Capture Lock, or the pointer's
// display) and the primary session buttons, or a progress row while none applies. It keeps
// nothing of its own: every change of a part it shows rebuilds it; the clock alone redraws the
// elapsed time. Its widgets are made once; a refresh changes what they show.
class MainStatusHeader final : public QWidget {
public:
    // Reads `parts`; the buttons call `commands`.
    MainStatusHeader(AppModel& commands, const ModelParts& parts, QWidget* parent = nullptr);

    void refresh();

private:
    void scheduleRefresh() { refreshing_.request(); }

    QPointer<AppModel> commands_;
    const SessionModel& session_;
    const SourcesModel& sources_;
    const EnvironmentModel& environment_;
    const LiveShareModel& liveShare_;
    const StartReadiness& readiness_;
    surface::StatusSymbolBadge* badge_;
    QLabel* statusTitle_;
    QLabel* elapsed_;
    surface::SingleLineRow* summaryRow_;
    // The summary row's labels in their order, each kept for the header's life and left out
    // while it does not apply.
    enum Summary { mode, display, source, application, meetingAudio, systemAudio, microphone, relay, summaryCount };
    std::array<surface::SymbolTextLabel*, summaryCount> summary_{};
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
    surface::NextTurn refreshing_{this, [this] { refresh(); }};
};

}  // namespace zentavo::app
