#include "ZentavoApp/Settings/SettingsTab.h"

#include <QTimer>

namespace zentavo::app::settings {

void SettingsTab::scheduleRefresh() {
    // Many changes arrive in one turn of the event loop; the tab is drawn once for them, and not
    // at all when another tab has come into view meanwhile (that one was drawn as it came).
    if (!current_ || refreshScheduled_) return;
    refreshScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshScheduled_ = false;
        if (current_) refresh();
    });
}

}  // namespace zentavo::app::settings
