#pragma once

#include "ZentavoApp/Model/AppModel.h"

#include <memory>

namespace zentavo::platform {
class X11LeftBehindWatch;
}

namespace zentavo::app {

// The one application model of the process, built on first use with the production
// collaborators. Must first be used on the GUI thread, after the main actor is installed.
// `leftBehind`, the application's watch, goes to everything the model composes frames with
// (recordings' streams, previews, screenshots); the first call's is kept.
struct ApplicationEnvironment {
    ApplicationEnvironment() = delete;
    static AppModel& model(std::shared_ptr<const platform::X11LeftBehindWatch> leftBehind);
};

}  // namespace zentavo::app
