#pragma once

#include "Foundation/Time/RationalTime.h"
#include "ZentavoCore/Recording/MediaTrack.h"
#include "ZentavoCore/Policies/ActiveCaptureContentState.h"
#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Policies/CaptureEligibility.h"
#include "ZentavoCore/Selection/CapturePolicies.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/Geometry.h"
#include "ZentavoCore/Settings/RecordingSettings.h"
#include "ZentavoCore/Settings/RecordingState.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::core {

// Everything the diagnostics know about the current (or last) session: configuration,
// counters, rates, times and the last errors. No recorded content and no window titles.
struct DiagnosticsSnapshot {
    std::vector<DisplayDescriptor> displays;
    Point cursorPosition;
    std::optional<std::uint32_t> cursorDisplayID;
    std::optional<std::uint32_t> capturedDisplayID;
    Size captureResolution;
    Size outputResolution;
    double currentFPS = 0;
    std::int64_t droppedVideoFrames = 0;
    // Changes of a captured window's content that no frame showed: the window changed again
    // before the capture took its next frame.
    std::int64_t missedUpdates = 0;
    // Processes kept out of the picture because nothing named their application while
    // applications were protected.
    std::int64_t unidentifiedApplications = 0;
    // The watch of application launches lost its feed (the X server went away, or was never
    // reached): while it is lost, any protected application may have launched unseen, so the
    // picture is masked until the watch is back. Not a session's: it outlives reset().
    bool launchWatchLost = false;
    std::int64_t rejectedVideoFrames = 0;
    std::int64_t rejectedAudioBuffers = 0;
    // Sound the sources had not delivered when the session stopped, completed with silence so
    // that the sound track lasts as long as the picture.
    double silenceCompletedSeconds = 0;
    // Time the capture gave no picture that may be shown, held in the file as the last picture
    // (or the waiting picture) so that the picture lasts as long as the session.
    double pictureHeldSeconds = 0;
    std::int64_t videoBackpressureDrops = 0;
    float systemAudioLevel = 0;
    float microphoneLevel = 0;
    double estimatedAVDriftSeconds = 0;
    RecordingPhase recordingState = RecordingPhase::idle;
    std::map<MediaTrack, RationalTime> firstTimestamps;
    std::map<MediaTrack, RationalTime> lastAcceptedTimestamps;
    std::optional<RationalTime> writerSessionOrigin;
    std::optional<RationalTime> lastDisplaySwitchTimestamp;
    std::optional<std::string> lastScreenCaptureError;
    std::optional<std::string> lastWriterError;
    std::optional<RecordingSettings::SourceMode> sourceMode;
    std::vector<std::uint32_t> allowedDisplayIDs;
    std::vector<std::uint32_t> excludedDisplayIDs;
    std::vector<std::string> selectedApplicationBundleIDs;
    std::vector<std::string> selectedApplicationIdentifiers;
    std::optional<ApplicationIdentity> currentFrontmostApplication;
    std::optional<std::int32_t> currentFrontmostPID;
    std::optional<ApplicationIdentity> currentCapturedApplication;
    std::optional<std::int32_t> currentCapturedPID;
    std::int64_t activeApplicationWindowCount = 0;
    std::optional<ApplicationCaptureScope> applicationCaptureScope;
    std::optional<CaptureEligibility> captureEligibility;
    std::optional<ActiveCaptureContentState> activeCaptureContentState;
    std::optional<PrivacyReason> activePrivacyReason;
    std::optional<std::uint64_t> latestFilterGeneration;
    std::optional<std::uint64_t> appliedFilterGeneration;
    std::int64_t staleFilterRequestsDiscarded = 0;
    std::optional<double> filterUpdateDurationSeconds;
    std::optional<RationalTime> applicationActivationTimestamp;
    std::optional<double> activationToFirstAcceptedFrameSeconds;
    std::optional<SystemAudioScope> systemAudioScope;
    std::optional<ExcludedContentAudioBehavior> excludedContentAudioBehavior;
};

}  // namespace zentavo::core
