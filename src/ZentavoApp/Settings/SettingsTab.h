#pragma once

#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Settings/SettingsWidgets.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"

#include <initializer_list>
#include <utility>

namespace zentavo::app::settings {

// One tab of the settings panel: a grouped form that shows the current state of the model's
// parts it is handed each time it is refreshed. Controls write back only through the model's
// commands. A tab listens to the parts it shows itself and redraws only while it is the tab
// the panel shows; the panel draws a tab when it comes into view.
class SettingsTab : public FormPage {
public:
    using FormPage::FormPage;
    // Reads the parts again and updates every control, message and enabled state.
    virtual void refresh() = 0;
    // The panel shows this tab (or no longer does).
    void setCurrent(bool current) { current_ = current; }
    [[nodiscard]] bool isCurrent() const { return current_; }

protected:
    // Redraws after each change of `parts` (and after `signal` of a part, for the signals that
    // stay out of `changed()`), while the tab is shown.
    void refreshOn(std::initializer_list<const AppModelPart*> parts) {
        for (const AppModelPart* part : parts) {
            connect(part, &AppModelPart::changed, this, [this] { scheduleRefresh(); });
        }
    }
    template <typename Part, typename Signal>
    void refreshOn(const Part& part, Signal signal) {
        connect(&part, signal, this, [this] { scheduleRefresh(); });
    }
    // Redraws after a change of `part` only when what `shown(part)` reads of it changed: a part
    // that changes often in ways the tab does not show (a session's start) costs no redraw then.
    template <typename Part, typename Shown>
    void refreshOnChangeOf(const Part& part, Shown shown) {
        connect(&part, &AppModelPart::changed, this,
                [this, &part, shown, last = shown(part)]() mutable {
                    auto now = shown(part);
                    if (now == last) return;
                    last = std::move(now);
                    scheduleRefresh();
                });
    }
    // Redraws at the next turn whether or not the panel shows the tab (for a source the tab
    // itself drives, such as its previews), as one refresh with the model's changes of this turn.
    void refreshNextTurn() {
        refreshRegardless_ = true;
        refreshing_.request();
    }

private:
    // Many changes arrive in one turn of the event loop; the tab is drawn once for them, and not
    // at all when another tab has come into view meanwhile (that one was drawn as it came).
    void scheduleRefresh() {
        if (current_) refreshing_.request();
    }

    bool current_ = false;
    bool refreshRegardless_ = false;
    surface::NextTurn refreshing_{this, [this] {
        if (std::exchange(refreshRegardless_, false) || current_) refresh();
    }};
};

}  // namespace zentavo::app::settings
