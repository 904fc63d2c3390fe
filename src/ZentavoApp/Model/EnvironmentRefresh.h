#pragma once

#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Model/AppModelPlatform.h"
#include "ZentavoApp/Model/CoalescedRead.h"
#include "ZentavoApp/Model/ModelTasks.h"
#include "ZentavoApp/Model/SourceChoices.h"
#include "ZentavoCore/Coordinator/RecordingCoordinating.h"
#include "ZentavoCore/Discovery/ApplicationDiscovering.h"
#include "ZentavoCore/Discovery/CursorPositionProviding.h"
#include "ZentavoCore/Discovery/DisplayProviding.h"
#include "ZentavoCore/Recording/PermissionManager.h"

#include <QIcon>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::app {

// Reads the environment again into the parts it spans: the permissions, the microphones, the
// displays (and the display selections matched to them), the applications with their icons, and
// the abandoned recordings in the output folder. The permissions, microphones, displays and
// pointer are asked of the X and sound servers off the main actor, in one coalesced read (see
// CoalescedRead), and land in the parts together on the main actor.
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
        std::shared_ptr<core::CursorPositionProviding> cursorPositionProvider;  // may be null
        std::shared_ptr<core::ApplicationDiscovering> applicationDiscovery;
        std::shared_ptr<core::RecordingCoordinating> coordinator;
        const AppModelPlatform& platform;
        ModelLifetime lifetime;
    };

    explicit EnvironmentRefresh(Context context);

    asio::awaitable<void> refreshEnvironment();
    asio::awaitable<void> refreshApplications();
    void setShowApplicationsWithoutWindows(bool show);

private:
    // What one read of the servers found.
    struct Reading {
        core::PermissionSnapshot permissions;
        std::vector<core::AudioDeviceDescriptor> microphones;
        std::vector<core::DisplayDescriptor> displays;
        std::optional<core::Point> pointer;  // absent without a pointer provider
    };

    asio::awaitable<void> refreshDisplaysAndPermissions();
    void apply(const Reading& reading);
    [[nodiscard]] std::map<std::string, QIcon> resolveApplicationIcons(
        const std::vector<core::TrackedApplication>& applications) const;

    Context c_;
    CoalescedRead<Reading> reads_;
    std::uint64_t applicationRefreshGeneration_ = 0;
};

}  // namespace zentavo::app
