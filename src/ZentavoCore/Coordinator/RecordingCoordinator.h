#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Concurrency/AsyncStream.h"
#include "Foundation/Concurrency/Task.h"
#include "Foundation/Time/RationalTime.h"
#include "Foundation/Uuid/Uuid.h"
#include "ZentavoCore/Capture/CaptureFilterRecipe.h"
#include "ZentavoCore/Capture/ScreenCaptureControlling.h"
#include "ZentavoCore/Coordinator/LiveAudienceText.h"
#include "ZentavoCore/Coordinator/RecordingCoordinating.h"
#include "ZentavoCore/Coordinator/RecordingCoordinatorSession.h"
#include "ZentavoCore/Media/MediaPipeline.h"
#include "ZentavoCore/Media/ProtectedApplicationMaskDiscovering.h"
#include "ZentavoCore/Recording/OutputFileManager.h"
#include "ZentavoCore/Recording/PermissionStatus.h"
#include "ZentavoCore/Recording/RecordingDiagnostics.h"
#include "ZentavoCore/Discovery/ApplicationCaptureSnapshot.h"
#include "ZentavoCore/Discovery/ApplicationDiscovering.h"
#include "ZentavoCore/Discovery/ApplicationFocusProviding.h"
#include "ZentavoCore/Discovery/CursorDisplayTracker.h"
#include "ZentavoCore/Discovery/CursorPositionProviding.h"
#include "ZentavoCore/Selection/DisplayGeometryMapper.h"
#include "ZentavoCore/Discovery/DisplayProviding.h"
#include "ZentavoCore/Discovery/SelectedWindowCaptureSnapshot.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"
#include "ZentavoCore/Settings/RecordingStateMachine.h"
#include "ZentavoCore/Watermark/TopDonorWatermarkProviding.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace zentavo::core {

// Runs one recording session at a time, from the start request to a validated file: it admits
// and starts the session, pauses, resumes and stops it, decides from moment to moment what may
// be captured, keeps protected applications masked, recovers from a lost display and tells the
// application model about every change through its one event stream.
//
// An actor: every field below is touched only on its strand. Operations give the strand up at
// each wait, so after every wait a session operation goes on only while the session token it
// started with is still current (isCurrent): the session may have been stopped, or replaced. Own it through a
// shared_ptr (make()): the callbacks handed to the engine and the pipeline and the monitor
// tasks hold it weakly.
class RecordingCoordinator final : public Actor,
                                   public RecordingCoordinating,
                                   public std::enable_shared_from_this<RecordingCoordinator> {
    struct Passkey {};

public:
    struct Collaborators {
        std::shared_ptr<ScreenCaptureControlling> captureEngine;
        std::shared_ptr<DisplayProviding> displayProvider;        // called off the main actor
        std::shared_ptr<CursorPositionProviding> cursorProvider;  // called off the main actor
        std::shared_ptr<PermissionChecking> permissionChecker;    // called on the main actor
        std::shared_ptr<OutputFileManager> outputManager;
        std::shared_ptr<RecordingStateMachine> stateMachine;
        std::shared_ptr<RecordingDiagnostics> diagnostics;
        std::shared_ptr<ApplicationDiscovering> applicationDiscovery;
        std::shared_ptr<ProtectedApplicationMaskDiscovering> protectedApplicationMaskDiscovery;
        // May be absent: the session then follows no application focus.
        std::shared_ptr<ApplicationFocusProviding> applicationFocusProvider;
        std::shared_ptr<TopDonorWatermarkProviding> topDonorWatermarkProvider;
        // Where the coordinator runs; the shared pool when empty.
        std::optional<asio::any_io_executor> executor;
    };

    // Starts no task, calls no collaborator and sends no event.
    static std::shared_ptr<RecordingCoordinator> make(Collaborators collaborators);
    RecordingCoordinator(Passkey, Collaborators collaborators);
    // Ends the event stream for its reader first.
    ~RecordingCoordinator() override;

    // The seam the application model drives.
    [[nodiscard]] AsyncStream<RecordingCoordinatorEvent> events() override;
    asio::awaitable<void> start(RecordingSettings settings, RecordingSessionMode mode,
                                std::optional<LiveOutputDestination> liveOutput,
                                std::optional<LiveAudioOutputDestination> liveAudioOutput) override;
    asio::awaitable<void> pause() override;
    asio::awaitable<void> resume() override;
    asio::awaitable<void> stop() override;
    asio::awaitable<CaptureLockState> toggleCaptureLock() override;
    asio::awaitable<bool> recoverFixedDisplay(std::uint32_t displayID) override;
    asio::awaitable<void> updateAudioSettings(float systemGain, float microphoneGain, bool microphoneMuted) override;
    asio::awaitable<RecordingState> currentState() override;
    asio::awaitable<DiagnosticsSnapshot> diagnosticsSnapshot() override;
    asio::awaitable<std::string> diagnosticsReport() override;
    asio::awaitable<std::vector<std::filesystem::path>> abandonedRecordings() override;
    asio::awaitable<void> refreshTopDonorWatermark() override;

    // A record session without live destinations.
    asio::awaitable<void> start(RecordingSettings settings);
    // Returns a finished session's state machine to idle; refused while a session is live.
    asio::awaitable<void> resetToIdle();

    // Copies of what the coordinator holds now.
    asio::awaitable<std::optional<DisplayDescriptor>> currentDisplay();
    asio::awaitable<std::optional<ActiveCaptureContentState>> currentContentState();
    asio::awaitable<std::optional<TrackedApplication>> currentFrontmostApplication();
    asio::awaitable<std::optional<TrackedApplication>> currentCapturedApplication();
    asio::awaitable<CaptureLockState> currentCaptureLockState();

    [[nodiscard]] const std::shared_ptr<RecordingDiagnostics>& diagnostics() const { return diagnostics_; }
    // Whether the caller runs on the coordinator's strand (the private overload with a token asks
    // about a session instead).
    using Actor::isCurrent;

    // The rule by which the captured window of an application would be held by a Capture Lock.
    [[nodiscard]] static std::optional<CaptureLockWindowCandidate> makeCaptureLockCandidate(
        const ApplicationCaptureSnapshot& snapshot);
    // The displays whose identifier an allowed selection of the settings names, order kept.
    [[nodiscard]] static bool isDisplayAllowed(const DisplayDescriptor& display, const RecordingSettings& settings);
    [[nodiscard]] static std::vector<DisplayDescriptor> allowedDisplays(const std::vector<DisplayDescriptor>& displays,
                                                                        const RecordingSettings& settings);

private:
    using Session = RecordingCoordinatorSession;
    using LiveBarriers = Session::LiveBarriers;

    // --- events and checks (RecordingCoordinator.cpp)
    void send(decltype(RecordingCoordinatorEvent::value) event) const;
    void warn(std::string message) const;
    // True while the session `token` names runs and its teardown has not begun.
    [[nodiscard]] bool isCurrent(const Uuid& token) const;
    // Throws CancellationError unless isCurrent(token).
    void ensureActiveSession(const Uuid& token) const;
    // The running session's token; empty when none runs or its teardown has begun.
    [[nodiscard]] std::optional<Uuid> liveToken() const;
    // Ends the focus monitor and everything captured, and moves every sequence on, so that an
    // evaluation still under way finds itself stale.
    void resetContentTrackingState();
    static asio::awaitable<void> endLiveOutputDestinationIfNeeded(Session& session);
    static asio::awaitable<void> endLiveAudioOutputDestinationIfNeeded(Session& session);
    void publishCaptureLockStateIfChanged();
    [[nodiscard]] CaptureLockState captureLockStateNow() const;
    void recordFilterTransitionResult(const CaptureFilterTransitionResult& result) const;
    asio::awaitable<void> handleSourceFrameAccepted(std::uint64_t generation);

    // --- content-state actions (RecordingCoordinatorContent.cpp)
    asio::awaitable<void> applyExcludedApplicationBehavior(PrivacyReason reason, bool advanceSequence);
    asio::awaitable<void> applyExcludedDisplayBehavior(PrivacyReason reason, bool advanceSequence);
    asio::awaitable<void> activatePrivacy(PrivacyReason reason);
    asio::awaitable<void> activateWaiting(WaitingReason reason);
    // Moves the capture to an application or window: shows the waiting frame, applies the
    // filter and, while `pending` is still the newest request of the session `token` (and the
    // Capture Lock still holds `heldWindow`, when given), remembers the filter, names the display
    // and parks the content until the pipeline accepts the new filter generation's first frame.
    // Returns the engine's message when it could not apply the filter and the request is still
    // the newest; the caller answers that failure.
    asio::awaitable<std::optional<std::string>> applyFilterAwaitingFirstFrame(
        Uuid token, CaptureFilterRecipe recipe, DisplayDescriptor display, Size capturedSize,
        PendingApplicationContent pending, std::optional<SelectedWindowReference> heldWindow);
    asio::awaitable<void> showSubstitute(MediaVisualContentState picture, ActiveCaptureContentState state);
    asio::awaitable<void> updateFrontmostApplication(std::optional<TrackedApplication> application);
    asio::awaitable<void> setCapturedApplication(std::optional<TrackedApplication> application);
    asio::awaitable<void> setActiveContentState(ActiveCaptureContentState state);
    asio::awaitable<void> setPipelineVisualState(MediaVisualContentState state);
    asio::awaitable<void> holdLastFrame();

    // --- start (RecordingCoordinatorStart.cpp)
    asio::awaitable<void> startOnActor(RecordingSettings settings, RecordingSessionMode mode,
                                       std::optional<LiveOutputDestination> liveOutput,
                                       std::optional<LiveAudioOutputDestination> liveAudioOutput);
    asio::awaitable<void> prepareAndStart(RecordingSettings settings, RecordingSessionMode mode,
                                          std::optional<LiveOutputDestination> liveOutput,
                                          std::optional<LiveAudioOutputDestination> liveAudioOutput, Uuid token);
    // The steps of a start, in order; each throws CancellationError once the session is no
    // longer current.
    struct StartDisplayChoices {
        std::vector<DisplayDescriptor> stable;   // with a stable hardware identifier
        std::vector<DisplayDescriptor> allowed;  // of those, the ones the settings allow
        std::optional<std::uint32_t> mainDisplayID;
    };
    [[nodiscard]] static StartDisplayChoices startDisplayChoices(const std::vector<DisplayDescriptor>& displays,
                                                                 const RecordingSettings& session);
    RecordingState enterStartPhase(const Uuid& token, RecordingPhase phase);
    asio::awaitable<void> requirePermissions(Uuid token, bool microphone);
    asio::awaitable<std::vector<DisplayDescriptor>> readStartDisplays(Uuid token);
    asio::awaitable<std::optional<SelectedWindowCaptureSnapshot>> readSelectedWindowForStart(
        RecordingSettings session, std::vector<DisplayDescriptor> displays, std::optional<std::uint32_t> mainDisplayID);
    // Builds the session's pointer tracker and picks the display the capture starts on.
    asio::awaitable<DisplayDescriptor> chooseInitialDisplay(Uuid token, RecordingSettings session,
                                                            StartDisplayChoices choices,
                                                            std::optional<SelectedWindowCaptureSnapshot> windowSnapshot);
    // Returns the canvas size.
    Size resetDiagnosticsForStart(const Uuid& token, const RecordingSettings& session,
                                  const std::vector<DisplayDescriptor>& displays, const DisplayDescriptor& initial);
    asio::awaitable<void> makeSessionPipeline(Uuid token, RecordingSessionMode mode, RecordingSettings session, Size canvas,
                                              DisplayDescriptor initial, std::optional<LiveOutputDestination> liveOutput,
                                              std::optional<LiveAudioOutputDestination> liveAudioOutput);
    // The protected applications' mask, the Capture Lock state and the dynamic modes' waiting frame.
    asio::awaitable<void> showFirstPicture(Uuid token, RecordingSettings session);
    asio::awaitable<void> startCaptureEngine(Uuid token, RecordingSettings session, Size canvas, DisplayDescriptor initial);
    asio::awaitable<void> beginFirstContent(Uuid token, RecordingSettings session, RecordingState recording,
                                            DisplayDescriptor initial);
    asio::awaitable<void> refuseAlreadyActive(RecordingSessionMode mode, std::optional<LiveOutputDestination> liveOutput,
                                              std::optional<LiveAudioOutputDestination> liveAudioOutput);
    asio::awaitable<void> refuseWithoutSession();
    template <typename Destination>
    static LiveBarriers barriersOf(const std::optional<Destination>& destination);
    asio::awaitable<void> failStart(Uuid token, FailureText failure);
    asio::awaitable<void> cancelMonitors();

    // --- pause, resume, stop and failures (RecordingCoordinatorStop.cpp)
    // True when this call moved the session to paused.
    asio::awaitable<bool> pauseOnActor();
    asio::awaitable<void> resumeOnActor();
    asio::awaitable<void> resetToIdleOnActor();
    // Waits, bounded, until the sound of the moments before `end` has reached the pipeline.
    asio::awaitable<void> awaitUndeliveredSound(std::shared_ptr<MediaPipeline> pipeline, RationalTime end);
    asio::awaitable<void> stopInternal(std::optional<FailureText> failure);
    asio::awaitable<void> finishSession(std::optional<std::string> failureMessage);
    asio::awaitable<void> handleCaptureFailure(std::string message);
    asio::awaitable<void> handlePipelineFailure(std::string message);
    asio::awaitable<void> handleLiveAudioFailure(std::string message);

    // --- displays (RecordingCoordinatorDisplays.cpp)
    void beginDisplayMonitoring();
    // One poll of the displays and the pointer: follows, falls back or starts a recovery.
    asio::awaitable<void> evaluateDisplays();
    asio::awaitable<bool> switchDisplay(DisplayDescriptor target, bool forceFilterUpdate);
    asio::awaitable<void> beginFixedDisplayRecovery(Uuid token, DisplayDescriptor disconnected,
                                                    std::optional<DisplayDescriptor> suggested,
                                                    std::vector<DisplayDescriptor> available);
    void publishFixedDisplayRecoveryUpdate(const Uuid& token, const DisplayDescriptor& disconnected,
                                           const std::optional<DisplayDescriptor>& suggested,
                                           const std::vector<DisplayDescriptor>& available);
    asio::awaitable<bool> recoverFixedDisplayOnActor(std::uint32_t displayID);

    // --- applications and windows (RecordingCoordinatorApplications.cpp)
    using DisplayList = std::optional<std::vector<DisplayDescriptor>>;
    asio::awaitable<void> beginApplicationFocusMonitoring();
    asio::awaitable<void> handleApplicationFocusEvent(ApplicationFocusEvent event);
    asio::awaitable<void> evaluateFrontmostApplication(bool forceFilterUpdate, DisplayList displays,
                                                       std::optional<DisplayDescriptor> pointerDisplay);
    asio::awaitable<void> evaluateFrontmostApplicationSteps(bool forceFilterUpdate, DisplayList displays,
                                                            std::optional<DisplayDescriptor> pointerDisplay,
                                                            Uuid token, RecordingSettings settings, std::uint64_t number);
    asio::awaitable<void> transitionToApplication(ApplicationCaptureSnapshot snapshot, DisplayDescriptor display,
                                                  RecordingSettings settings, std::uint64_t requestSequence,
                                                  bool forceFilterUpdate);
    asio::awaitable<void> evaluateSelectedWindow(bool forceFilterUpdate, DisplayList displays,
                                                 std::optional<DisplayDescriptor> pointerDisplay);
    asio::awaitable<void> transitionToSelectedWindow(SelectedWindowCaptureSnapshot snapshot,
                                                     SelectedWindowReference reference, DisplayDescriptor display,
                                                     bool forceFilterUpdate);
    // Reads what the caller did not pass: the displays, and the display under the pointer.
    asio::awaitable<std::pair<std::vector<DisplayDescriptor>, std::optional<DisplayDescriptor>>> readDisplaysAndPointer(
        DisplayList displays, std::optional<DisplayDescriptor> pointerDisplay);
    [[nodiscard]] static CaptureFilterRecipe windowRecipe(const SelectedWindowReference& reference);
    // A privacy frame for the reason unless it already shows.
    asio::awaitable<void> showPrivacyOnce(PrivacyReason reason);

    // --- Capture Lock (RecordingCoordinatorCaptureLock.cpp)
    asio::awaitable<CaptureLockState> toggleCaptureLockOnActor();
    asio::awaitable<void> evaluateCaptureLockedDisplay(DisplayDescriptor locked, std::vector<DisplayDescriptor> displays,
                                                       RecordingSettings settings);
    asio::awaitable<void> evaluateCaptureLockedWindow(bool forceFilterUpdate, DisplayList displays,
                                                      std::optional<DisplayDescriptor> pointerDisplay);
    asio::awaitable<void> transitionToCaptureLockedWindow(SelectedWindowCaptureSnapshot snapshot,
                                                          CaptureLockWindowCandidate candidate, DisplayDescriptor display,
                                                          bool forceFilterUpdate);
    [[nodiscard]] bool holdsWindowLock(const SelectedWindowReference& reference) const;
    // Whether the window content `desired` under `recipe` shows, waits for its first frame, or
    // has its filter with the engine now: the periodic evaluations leave such a change alone.
    [[nodiscard]] bool contentShownOrUnderWay(const CaptureFilterRecipe& recipe, const ActiveCaptureContentState& desired) const;

    // --- protected applications (RecordingCoordinatorProtection.cpp)
    void beginProtectedApplicationMaskMonitoring();
    asio::awaitable<std::optional<ProtectedApplicationMaskSnapshot>> refreshProtectedApplicationMask(
        bool rebindWhenProcessSetChanges, bool allowDuringDisplayTransition);
    [[nodiscard]] bool protectedApplicationContextIsCurrent(const Uuid& token, const DisplayDescriptor& display,
                                                            std::uint64_t filterEpoch) const;

    // Reads on the shared executor, never on the main actor.
    asio::awaitable<std::vector<DisplayDescriptor>> readDisplays() const;
    asio::awaitable<Point> readPointer() const;

    // Collaborators.
    const std::shared_ptr<RecordingDiagnostics> diagnostics_;
    mutable std::mutex streamMutex_;
    std::optional<AsyncStream<RecordingCoordinatorEvent>> events_;  // until handed out; built first
    AsyncStream<RecordingCoordinatorEvent>::Continuation eventContinuation_;
    const std::shared_ptr<ScreenCaptureControlling> captureEngine_;
    const std::shared_ptr<DisplayProviding> displayProvider_;
    const std::shared_ptr<CursorPositionProviding> cursorProvider_;
    const std::shared_ptr<PermissionChecking> permissionChecker_;
    const std::shared_ptr<OutputFileManager> outputManager_;
    const std::shared_ptr<RecordingStateMachine> stateMachine_;
    const std::shared_ptr<ApplicationDiscovering> applicationDiscovery_;
    const std::shared_ptr<ProtectedApplicationMaskDiscovering> protectedApplicationMaskDiscovery_;
    const std::shared_ptr<TopDonorWatermarkProviding> topDonorWatermarkProvider_;
    std::shared_ptr<ApplicationFocusProviding> applicationFocusProvider_;

    // What the application was last told about the Capture Lock; outlives the sessions so a
    // change is announced once.
    CaptureLockState lastPublishedCaptureLockState_ = CaptureLockState::unsupported();

    // Everything one session owns, from the admitted start request to the end of its teardown.
    // Empty when no session runs and none is being torn down: a start is admitted only then.
    std::optional<Session> session_;
};

}  // namespace zentavo::core
