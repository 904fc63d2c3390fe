#pragma once

#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Model/AppModelPlatform.h"
#include "ZentavoApp/Model/ModelTasks.h"
#include "ZentavoApp/Model/SourceChoices.h"
#include "ZentavoCore/Coordinator/RecordingCoordinating.h"
#include "ZentavoCore/Discovery/ApplicationDiscovering.h"
#include "ZentavoCore/Discovery/DisplayProviding.h"
#include "ZentavoCore/Recording/PermissionManager.h"

#include <QIcon>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zentavo::app {

// Reads the environment again into the parts it spans: the permissions, the microphones, the
// displays (and the display selections matched to them), the applications with their icons, and
// the abandoned recordings in the output folder.
class EnvironmentRefresh {
public:
    struct Context {
        EnvironmentModel& environment;
        AudioModel& audio;
        SourcesModel& sources;
        OutputModel& output;
        SourceChoices& sourceChoices;  // the settings writer, the pointer's display
        std::shared_ptr<core::PermissionManager> permissionManager;
        std::shared_ptr<core::DisplayProviding> displayProvider;
        std::shared_ptr<core::ApplicationDiscovering> applicationDiscovery;
        std::shared_ptr<core::RecordingCoordinating> coordinator;
        const AppModelPlatform& platform;
        ModelLifetime lifetime;
    };

    explicit EnvironmentRefresh(Context context) : c_(std::move(context)) {}

    asio::awaitable<void> refreshEnvironment();
    asio::awaitable<void> refreshApplications();
    void setShowApplicationsWithoutWindows(bool show);

private:
    void refreshDisplaysAndPermissions();
    [[nodiscard]] std::map<std::string, QIcon> resolveApplicationIcons(
        const std::vector<core::TrackedApplication>& applications) const;

    Context c_;
    std::uint64_t applicationRefreshGeneration_ = 0;
};

}  // namespace zentavo::app
