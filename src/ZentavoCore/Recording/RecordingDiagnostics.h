#pragma once

#include "Foundation/Time/Date.h"
#include "Foundation/Time/RationalTime.h"
#include "Platform/System/Logger.h"
#include "ZentavoCore/Capture/WorkspaceApplicationLifecycle.h"
#include "ZentavoCore/Recording/CaptureDiagnosticsConfiguration.h"
#include "ZentavoCore/Recording/DiagnosticsSnapshot.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::core {

struct CaptureTransitionSnapshot;

// The live diagnostics of the recorder, one for the process. Every operation runs under one
// short lock, so each sees and leaves a consistent snapshot and calls from one thread take
// effect in order; none fails and none blocks on anything but that lock. The per-sample
// operations do constant work and never log.
class RecordingDiagnostics {
public:
    RecordingDiagnostics();

    // Subsystem "com.zentavo.recorder", category "Recording"; the media pipeline logs through it too.
    [[nodiscard]] static const platform::Logger& logger();

    [[nodiscard]] DiagnosticsSnapshot snapshot() const;
    // Starts a session: every value back to its initial state, then the output resolution and
    // the configuration.
    void reset(Size outputResolution, const std::optional<CaptureDiagnosticsConfiguration>& configuration);
    void configureCapture(const CaptureDiagnosticsConfiguration& configuration);
    void configureCapture(const RecordingSettings& settings, const std::vector<DisplayDescriptor>& connectedDisplays);

    void setDisplays(std::vector<DisplayDescriptor> displays, Point cursor, std::optional<std::uint32_t> cursorDisplayID);
    void setCapturedDisplay(const DisplayDescriptor& display, Size sourceResolution, std::optional<RationalTime> at);
    void recordDisplayTransition(RationalTime at);

    void setFrontmostApplication(std::optional<ApplicationIdentity> identity, std::optional<std::int32_t> processIdentifier,
                                 std::optional<std::int64_t> visibleWindowCount, std::optional<RationalTime> activatedAt,
                                 double activationUptime);
    void setFrontmostApplication(const std::optional<TrackedApplication>& application,
                                 std::optional<RationalTime> activatedAt, double activationUptime);
    void setCapturedApplication(std::optional<ApplicationIdentity> identity, std::optional<std::int32_t> processIdentifier,
                                std::optional<std::uint32_t> displayID, std::int64_t visibleWindowCount);
    void setCapturedApplication(const std::optional<TrackedApplication>& application,
                                std::optional<std::uint32_t> displayID);
    void setCaptureEligibility(std::optional<CaptureEligibility> eligibility);
    void setActiveCaptureContentState(std::optional<ActiveCaptureContentState> state);
    void setActivePrivacyReason(std::optional<PrivacyReason> reason);

    void recordFilterRequested(std::uint64_t generation);
    void recordFilterApplied(std::uint64_t generation, std::chrono::nanoseconds duration);
    void recordStaleFilterRequests(std::int64_t count);
    void setFilterTransitionSnapshot(const CaptureTransitionSnapshot& snapshot);
    void recordFilterTransition(std::uint64_t requestedGeneration, std::optional<std::uint64_t> appliedGeneration,
                                bool staleDiscarded, std::optional<std::chrono::nanoseconds> duration);
    void recordApplicationActivation(RationalTime at, double monotonicUptime);
    void recordPermittedSourceFrameAccepted(double monotonicUptime);

    void setState(RecordingPhase phase);
    void recordFirstTimestamp(RationalTime time, MediaTrack track);
    void recordAcceptedTimestamp(RationalTime time, MediaTrack track, double monotonicUptime);
    void setWriterOrigin(RationalTime time);
    void setAudioLevel(float level, MediaTrack track);
    void rejectVideo(bool backpressure);
    void dropIngressVideo();
    // Adds `count` missed content changes (see DiagnosticsSnapshot::missedUpdates); below 1, nothing.
    void recordMissedUpdates(std::int64_t count);
    // Adds `count` processes kept out unnamed (see DiagnosticsSnapshot::unidentifiedApplications).
    void recordUnidentifiedApplications(std::int64_t count);
    void rejectAudio();
    void completeAudioWithSilence(double seconds);
    // Adds to DiagnosticsSnapshot::pictureHeldSeconds; told at every look of the hold, so it
    // logs nothing itself.
    void holdPicture(double seconds);
    // Tells, from now on, whether `workspace` follows launches (DiagnosticsSnapshot::launchWatchLost).
    void followLaunchWatch(const std::shared_ptr<WorkspaceApplicationLifecycle>& workspace);
    void captureError(const std::string& message);
    void writerError(const std::string& message);

    // The plain-text report of the current snapshot, stamped with the given date.
    [[nodiscard]] std::string report(Date generatedAt) const;

private:
    void applyLocked(const CaptureDiagnosticsConfiguration& configuration);
    void activationRuleLocked(std::optional<RationalTime> activatedAt, double uptime);

    mutable std::mutex mutex_;
    DiagnosticsSnapshot value_;
    double frameWindowStart_;
    std::int64_t framesInWindow_ = 0;
    std::optional<double> pendingApplicationActivationUptime_;
    std::weak_ptr<WorkspaceApplicationLifecycle> launchWatch_;
    // Last, so that it is gone, and no call of it in flight, before anything it touches.
    std::unique_ptr<WorkspaceApplicationLifecycle::Observation> launchWatchObservation_;
};

// A duration in seconds, negative ones as 0.
[[nodiscard]] double nonNegativeSeconds(std::chrono::nanoseconds duration);

// The report text of a snapshot (what RecordingDiagnostics::report returns).
[[nodiscard]] std::string diagnosticsReport(const DiagnosticsSnapshot& snapshot, Date generatedAt);

}  // namespace zentavo::core
