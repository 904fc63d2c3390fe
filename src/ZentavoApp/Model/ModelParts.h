#pragma once

#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Model/StartReadiness.h"

namespace zentavo::app {

// The application model's published state, read-only, as a window hands it to the views it
// holds: each view keeps the parts it shows and listens to those alone.
struct ModelParts {
    const SessionModel& session;
    const SourcesModel& sources;
    const AudioModel& audio;
    const OutputModel& output;
    const EnvironmentModel& environment;
    const LiveShareModel& liveShare;
    // Reads the session, the sources, the audio devices and the permissions.
    const StartReadiness& readiness;
};

}  // namespace zentavo::app
