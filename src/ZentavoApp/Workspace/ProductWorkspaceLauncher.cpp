/*
 * Builds an empty horizontal row and asks for a repaint each time the meeting report model
 * notifies its observer. The constructor registers that observer and the destructor removes it,
 * both only when a model was passed in.
 */
#include "ZentavoApp/Workspace/ProductWorkspaceLauncher.h"

#include "ZentavoMeeting/Workspace/MeetingReportWorkspaceModel.h"

#include <QHBoxLayout>
#include <QPointer>

namespace zentavo::app {

ProductWorkspaceLauncher::ProductWorkspaceLauncher(OpenWindow openWindow,
                                                   std::shared_ptr<meeting::MeetingReportWorkspaceModel> meetingReports,
                                                   QWidget* parent)
    : QWidget(parent), openWindow_(std::move(openWindow)), meetingReports_(std::move(meetingReports)) {
    row_ = new QHBoxLayout(this);  // owned by this widget
    row_->setSpacing(10);
    row_->setAlignment(Qt::AlignVCenter);
    if (meetingReports_) {
        // The guarded pointer turns null once the widget is destroyed, so a late notification does
        // nothing.
        QPointer<ProductWorkspaceLauncher> self(this);
        observation_ = meetingReports_->addObserver([self](meeting::MeetingReportWorkspaceField) {
            if (self) self->update();
        });
    }
}

ProductWorkspaceLauncher::~ProductWorkspaceLauncher() {
    // Without a model nothing was registered and observation_ is still 0.
    if (meetingReports_) meetingReports_->removeObserver(observation_);
}

int ProductWorkspaceLauncher::cardCount() const { return row_->count(); }

}  // namespace zentavo::app
