#pragma once

#include "ZentavoCore/Policies/ActiveCaptureContentState.h"
#include "ZentavoCore/Selection/CaptureLockState.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/TrackedApplication.h"
#include "ZentavoCore/Settings/RecordingState.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentavo::core {

// What the coordinator tells its one consumer, the application model. The cases keep their
// declaration order; each is applied completely before the next is read.
struct RecordingCoordinatorEvent {
    struct StateChanged {
        RecordingState state;
        // The state's failure as the live window may show it to a meeting: it names the failure
        // but no path (the message keeps those for the main window). Set with the message of a
        // stopping or failed state.
        std::optional<std::string> liveAudienceMessage = std::nullopt;
        bool operator==(const StateChanged&) const = default;
    };
    struct ActiveDisplayChanged {
        DisplayDescriptor display;
        bool operator==(const ActiveDisplayChanged&) const = default;
    };
    struct FrontmostApplicationChanged {
        std::optional<TrackedApplication> application;
        bool operator==(const FrontmostApplicationChanged&) const = default;
    };
    struct CapturedApplicationChanged {
        std::optional<TrackedApplication> application;
        bool operator==(const CapturedApplicationChanged&) const = default;
    };
    struct ActiveContentChanged {
        ActiveCaptureContentState state;
        bool operator==(const ActiveContentChanged&) const = default;
    };
    struct CaptureLockChanged {
        CaptureLockState state;
        bool operator==(const CaptureLockChanged&) const = default;
    };
    struct FixedDisplayRecoveryRequired {
        DisplayDescriptor disconnected;
        std::optional<DisplayDescriptor> suggested;
        std::vector<DisplayDescriptor> available;
        bool operator==(const FixedDisplayRecoveryRequired&) const = default;
    };
    struct FixedDisplayRecoveryResolved {
        DisplayDescriptor display;
        bool operator==(const FixedDisplayRecoveryResolved&) const = default;
    };
    struct Warning {
        std::string message;
        bool operator==(const Warning&) const = default;
    };
    struct Completed {
        std::filesystem::path file;  // the final recording file
        bool operator==(const Completed&) const = default;
    };
    struct LiveShareCompleted {
        bool operator==(const LiveShareCompleted&) const = default;
    };

    std::variant<StateChanged, ActiveDisplayChanged, FrontmostApplicationChanged, CapturedApplicationChanged,
                 ActiveContentChanged, CaptureLockChanged, FixedDisplayRecoveryRequired,
                 FixedDisplayRecoveryResolved, Warning, Completed, LiveShareCompleted>
        value;

    bool operator==(const RecordingCoordinatorEvent&) const = default;
};

}  // namespace zentavo::core
