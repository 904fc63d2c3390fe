#pragma once

#include "Foundation/Concurrency/Task.h"
#include "Foundation/Uuid/Uuid.h"
#include "ZentavoCore/Capture/CaptureFilterRecipe.h"
#include "ZentavoCore/Coordinator/RecordingSessionMode.h"
#include "ZentavoCore/Media/LiveAudioOutput.h"
#include "ZentavoCore/Media/LiveOutput.h"
#include "ZentavoCore/Media/MediaPipeline.h"
#include "ZentavoCore/Policies/ActiveCaptureContentState.h"
#include "ZentavoCore/Discovery/CursorDisplayTracker.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"
#include "ZentavoCore/Selection/TrackedApplication.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace zentavo::core {

// The window a Capture Lock would hold in the application modes, and its owner.
struct CaptureLockWindowCandidate {
    SelectedWindowReference reference;
    TrackedApplication application;
    bool operator==(const CaptureLockWindowCandidate&) const = default;
};

// The target of an engaged Capture Lock.
using SessionCaptureLockTarget = std::variant<DisplayDescriptor, CaptureLockWindowCandidate>;

// A content change whose filter is applied but whose first frame the pipeline has not yet
// accepted; it is announced only when that frame shows.
struct PendingApplicationContent {
    std::uint64_t generation = 0;
    std::uint64_t requestSequence = 0;
    TrackedApplication application;
    ActiveCaptureContentState state;
    std::optional<CaptureLockWindowCandidate> captureLockCandidate;
};

// Everything one recording session owns, from the admitted start request to the end of its
// teardown. The coordinator holds at most one, touched only on its strand.
struct RecordingCoordinatorSession {
    // The three barriers of one live output, taken from its destination at the start; the stop
    // clears them first so a pause or resume that comes later finds none.
    struct LiveBarriers {
        LivePauseBarrier pause;
        LiveResumeBarrier resume;
        LiveTerminalBarrier terminal;
    };

    // Following the displays: a lost fixed display's recovery and the pointer-following switches.
    struct DisplayTracking {
        bool fixedDisplayRecoveryPending = false;
        bool resumeAfterFixedDisplayRecovery = false;
        std::optional<DisplayDescriptor> fixedDisplayRecoverySource;
        std::optional<std::vector<std::uint32_t>> fixedDisplayRecoveryTopology;
        bool followDisplayNeedsRebind = false;
        double followSwitchRetryAfter = 0;
        bool noDisplayWarningIssued = false;
    };

    // What is captured and shown now, and the sequences that tell a stale evaluation from the
    // newest. The sequences only ever grow within a session.
    struct ContentTracking {
        std::optional<ActiveCaptureContentState> activeContentState;
        std::optional<TrackedApplication> frontmostApplication;
        std::optional<TrackedApplication> capturedApplication;
        std::optional<CaptureFilterRecipe> lastAppliedFilterRecipe;
        std::uint64_t contentRequestSequence = 0;
        std::optional<PendingApplicationContent> pendingApplicationContent;
        // The filter the engine is applying now, and the content it is meant to show.
        struct FilterRequest {
            CaptureFilterRecipe recipe;
            ActiveCaptureContentState state;
            std::uint64_t requestSequence = 0;
        };
        std::optional<FilterRequest> filterBeingApplied;
        // The lock's own evaluation of the window it takes is under way: it reads the displays
        // and the window before it hands the filter to the engine, and a display poll in that
        // gap would apply the same filter first and be superseded by the lock's change.
        bool captureLockWindowBeingTaken = false;
        std::uint64_t applicationFocusObservationSequence = 0;
        std::uint64_t applicationEvaluationSequence = 0;
        std::optional<std::uint64_t> activeApplicationEvaluationSequence;
        bool selectedWindowBecameUnavailable = false;
        std::optional<SessionCaptureLockTarget> captureLockTarget;
        bool captureLockWindowBecameUnavailable = false;
        std::optional<CaptureLockWindowCandidate> lastAcceptedCaptureLockWindowCandidate;
    };

    // The protected applications' mask and the processes the engine's filter excludes.
    struct ProtectionTracking {
        bool maskWarningIssued = false;
        std::optional<std::set<std::int32_t>> boundProcessIdentifiers;
        std::uint64_t filterEpoch = 0;
        // The filter epoch of the display switch that is rebinding the filter now; the periodic
        // refresh stays out of its way.
        std::optional<std::uint64_t> displayTransitionEpoch;
    };

    // The session's identity while it runs. Emptied when its teardown begins (a stop or a
    // failed start): from then on no operation of the session goes on, and only the
    // teardown touches the rest.
    std::optional<Uuid> token;
    RecordingSessionMode mode = RecordingSessionMode::record;
    std::optional<LiveOutputDestination> liveOutput;
    std::optional<LiveAudioOutputDestination> liveAudioOutput;
    LiveBarriers videoBarriers;
    LiveBarriers audioBarriers;
    // Set once the start has read the displays and validated the settings.
    std::optional<RecordingSettings> settings;
    std::shared_ptr<CursorDisplayTracker> tracker;
    std::shared_ptr<MediaPipeline> pipeline;
    // When the user stopped: the file ends there, however long its last sound takes to arrive.
    std::optional<RationalTime> recordingEnd;
    std::optional<DisplayDescriptor> activeDisplay;
    std::optional<Task<void>> displayMonitorTask;
    std::optional<Task<void>> applicationFocusTask;
    std::optional<Task<void>> protectedApplicationMaskTask;
    DisplayTracking displays;
    ContentTracking content;
    ProtectionTracking protection;
};

}  // namespace zentavo::core
