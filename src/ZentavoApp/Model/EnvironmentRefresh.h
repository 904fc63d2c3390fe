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

#include <QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    // The icons of the listed applications and remembered selections: those already read at
    // once, then the others read off the GUI thread and published when read. Until then a view
    // draws its placeholder.
    asio::awaitable<void> refreshApplicationIcons(std::uint64_t generation);
    // Application identity id to desktop-entry id, for the listed applications first, then the
    // remembered selections that are not running.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> iconSources() const;
    void publishKnownIcons();

    Context c_;
    CoalescedRead<Reading> reads_;
    std::uint64_t applicationRefreshGeneration_ = 0;
    // Icons read so far by desktop-entry id (nothing: the application has none); kept for the
    // process's life, as launches and quits refresh the list again and again.
    std::map<std::string, std::optional<QImage>> iconsByEntry_;
};

}  // namespace zentavo::app
