#pragma once

#include "ZentavoApp/Model/AppModel.h"

namespace zentavo::app {

// The one application model of the process, built on first use with the production
// collaborators. Must first be used on the GUI thread, after the main actor is installed.
struct ApplicationEnvironment {
    ApplicationEnvironment() = delete;
    static AppModel& model();
};

}  // namespace zentavo::app
