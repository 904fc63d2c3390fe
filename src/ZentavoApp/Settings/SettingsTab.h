#pragma once

#include "ZentavoApp/Settings/SettingsWidgets.h"

namespace zentavo::app::settings {

// One tab of the settings panel: a grouped form that shows the model's current state each time
// it is refreshed. Controls write back only through the model.
class SettingsTab : public FormPage {
public:
    using FormPage::FormPage;
    // Reads the model again and updates every control, message and enabled state.
    virtual void refresh() = 0;
};

}  // namespace zentavo::app::settings
