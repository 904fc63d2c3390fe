#pragma once

#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Model/SourcePreviewControlling.h"

#include <memory>
#include <optional>
#include <string>

namespace zentavo::app {

// Whether a session can start now, and why not: the one judgement that reads across the parts
// (the session's phase, the sources, the devices, the permissions, the windows on screen).
// Computed on every read; it holds no state of its own.
class StartReadiness {
public:
    StartReadiness(const SessionModel& session, const SourcesModel& sources, const AudioModel& audio,
                   const EnvironmentModel& environment, std::shared_ptr<SourcePreviewControlling> sourcePreviews)
        : session_(session), sources_(sources), audio_(audio), environment_(environment),
          sourcePreviews_(std::move(sourcePreviews)) {}

    [[nodiscard]] bool canStart() const;
    [[nodiscard]] bool canResetPermissions() const;
    // The stored settings as the session chosen for the next start takes them.
    [[nodiscard]] core::RecordingSettings effectiveStartSettings() const {
        return sources_.startSettings(session_.selectedSessionMode());
    }
    [[nodiscard]] std::optional<std::string> startDisabledReason() const;
    [[nodiscard]] std::optional<std::string> microphoneAvailabilityMessage() const {
        return audio_.microphoneAvailabilityMessage(effectiveStartSettings());
    }
    [[nodiscard]] bool canCompleteFirstRun() const;

private:
    [[nodiscard]] bool selectedWindowIsVisible() const;

    const SessionModel& session_;
    const SourcesModel& sources_;
    const AudioModel& audio_;
    const EnvironmentModel& environment_;
    std::shared_ptr<SourcePreviewControlling> sourcePreviews_;
};

}  // namespace zentavo::app
