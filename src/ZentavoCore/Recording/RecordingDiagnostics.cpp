/*
 * Collects the state, counters and timings of a recording in one DiagnosticsSnapshot, `value_`,
 * which snapshot() copies out and report() turns into text. reset() begins a session; later calls
 * replace values, add to counters or feed small rules. Some results need several calls: an
 * activation leaves a pending uptime that an accepted source frame turns into a delay, and
 * accepted video timestamps fill a window that yields the frame rate. Functions ending in Locked
 * expect the caller to hold `mutex_`, which is not recursive, so they must not lock it again.
 */
#include "ZentavoCore/Recording/RecordingDiagnostics.h"

#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Settings/ProductInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace zentavo::core {
namespace {


// Moves only forward, so requests may be reported out of order: with 7 stored, 5 changes nothing
// and 9 stores 9. An empty value takes whatever generation comes first.
void raiseGeneration(std::optional<std::uint64_t>& latest, std::uint64_t generation) {
    if (!latest || *latest < generation) {
        latest = generation;
    }
}

std::string sixDecimals(double value) {
    // snprintf cuts a text that does not fit and still terminates it, so an extreme value loses
    // digits rather than overrunning the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace

// Divides in floating point, so fractions survive: 2,500,000 ns gives 0.0025, and -1 ns gives 0.
double nonNegativeSeconds(std::chrono::nanoseconds duration) {
    return std::max(0.0, static_cast<double>(duration.count()) / 1e9);
}

// The frame window opens at construction, so a frame rate can be measured even before the first
// reset().
RecordingDiagnostics::RecordingDiagnostics() : frameWindowStart_(HostClock::systemUptime()) {}

const platform::Logger& RecordingDiagnostics::logger() {
    // Built on the first call and shared from then on; C++ runs this initialization once even when
    // threads race to it.
    static const platform::Logger instance(std::string(ProductInfo::bundleIdentifier), "Recording");
    return instance;
}

DiagnosticsSnapshot RecordingDiagnostics::snapshot() const {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is held, so the caller can read it at leisure while
    // recording goes on.
    return value_;
}

void RecordingDiagnostics::reset(Size outputResolution,
                                 const std::optional<CaptureDiagnosticsConfiguration>& configuration) {
    const double now = HostClock::systemUptime();
    std::lock_guard lock(mutex_);
    // The launch watch belongs to the workspace, not to a session, and its observation outlives a
    // reset. Clearing the flag here would hide a loss that still lasts until the next look
    // corrected it.
    const bool launchWatchLost = value_.launchWatchLost;
    value_ = DiagnosticsSnapshot();
    value_.launchWatchLost = launchWatchLost;
    value_.outputResolution = outputResolution;
    // The window restarts with the session; otherwise the idle time before it would count as
    // elapsed and pull down the first frame rate.
    frameWindowStart_ = now;
    framesInWindow_ = 0;
    // An activation from before the reset must not be paired with a frame of the new session.
    pendingApplicationActivationUptime_.reset();
    // Uses the Locked form because the mutex is already held; configureCapture would lock it a
    // second time. Without a configuration the capture fields keep the defaults of a new snapshot.
    if (configuration) {
        applyLocked(*configuration);
    }
}

void RecordingDiagnostics::configureCapture(const CaptureDiagnosticsConfiguration& configuration) {
    std::lock_guard lock(mutex_);
    applyLocked(configuration);
}

void RecordingDiagnostics::configureCapture(const RecordingSettings& settings,
                                            const std::vector<DisplayDescriptor>& connectedDisplays) {
    // The configuration is built before the other overload takes the lock, so that work does not
    // hold up other callers.
    configureCapture(CaptureDiagnosticsConfiguration(settings, connectedDisplays));
}

// Replaces the capture fields and touches no counter or timing, so it can also run in the middle
// of a session. The caller holds `mutex_`.
void RecordingDiagnostics::applyLocked(const CaptureDiagnosticsConfiguration& configuration) {
    value_.sourceMode = configuration.sourceMode;
    value_.allowedDisplayIDs = configuration.allowedDisplayIDs;
    value_.excludedDisplayIDs = configuration.excludedDisplayIDs;
    // Both lists are appended to below, so they are emptied first; otherwise a second
    // configuration would add to the first.
    value_.selectedApplicationBundleIDs.clear();
    value_.selectedApplicationIdentifiers.clear();
    for (const auto& application : configuration.selectedApplications) {
        // An application without a bundle identifier appears only in the identifier list, so the
        // two lists can differ in length and must not be matched by index.
        if (application.bundleIdentifier) {
            value_.selectedApplicationBundleIDs.push_back(*application.bundleIdentifier);
        }
        value_.selectedApplicationIdentifiers.push_back(application.id());
    }
    // Sorted so that the result does not depend on the order in which the applications were
    // selected. Each list is sorted on its own.
    std::sort(value_.selectedApplicationBundleIDs.begin(), value_.selectedApplicationBundleIDs.end());
    std::sort(value_.selectedApplicationIdentifiers.begin(), value_.selectedApplicationIdentifiers.end());
    value_.applicationCaptureScope = configuration.applicationCaptureScope;
    value_.systemAudioScope = configuration.systemAudioScope;
    value_.excludedContentAudioBehavior = configuration.excludedContentAudioBehavior;
}

void RecordingDiagnostics::setDisplays(std::vector<DisplayDescriptor> displays, Point cursor,
                                       std::optional<std::uint32_t> cursorDisplayID) {
    std::lock_guard lock(mutex_);
    value_.displays = std::move(displays);
    value_.cursorPosition = cursor;
    value_.cursorDisplayID = cursorDisplayID;
}

void RecordingDiagnostics::setCapturedDisplay(const DisplayDescriptor& display, Size sourceResolution,
                                              std::optional<RationalTime> at) {
    std::lock_guard lock(mutex_);
    value_.capturedDisplayID = display.id;
    value_.captureResolution = sourceResolution;
    // Without a time the display and resolution still change, while the previous switch timestamp
    // stays.
    if (at) {
        value_.lastDisplaySwitchTimestamp = *at;
    }
}

void RecordingDiagnostics::recordDisplayTransition(RationalTime at) {
    // A time that is not numeric is dropped whole, which leaves the last usable switch timestamp
    // in place.
    if (!at.isNumeric()) {
        return;
    }
    std::lock_guard lock(mutex_);
    value_.lastDisplaySwitchTimestamp = at;
}

// Starts the measurement that recordPermittedSourceFrameAccepted finishes. Unless there is a
// numeric timestamp and a finite uptime, nothing changes, and a measurement already pending goes
// on. The caller holds `mutex_`.
void RecordingDiagnostics::activationRuleLocked(std::optional<RationalTime> activatedAt, double uptime) {
    if (!activatedAt || !activatedAt->isNumeric() || !std::isfinite(uptime)) {
        return;
    }
    value_.applicationActivationTimestamp = *activatedAt;
    // The old delay belongs to the previous activation; it stays absent until a frame arrives for
    // this one. A second activation before that frame replaces the pending uptime, so the delay
    // counts from the latest one.
    value_.activationToFirstAcceptedFrameSeconds.reset();
    pendingApplicationActivationUptime_ = uptime;
}

void RecordingDiagnostics::setFrontmostApplication(std::optional<ApplicationIdentity> identity,
                                                   std::optional<std::int32_t> processIdentifier,
                                                   std::optional<std::int64_t> visibleWindowCount,
                                                   std::optional<RationalTime> activatedAt, double activationUptime) {
    std::lock_guard lock(mutex_);
    value_.currentFrontmostApplication = std::move(identity);
    value_.currentFrontmostPID = processIdentifier;
    // No count means unknown and keeps the previous number, whereas a negative count is stored as
    // 0.
    if (visibleWindowCount) {
        value_.activeApplicationWindowCount = std::max<std::int64_t>(0, *visibleWindowCount);
    }
    activationRuleLocked(activatedAt, activationUptime);
}

void RecordingDiagnostics::setFrontmostApplication(const std::optional<TrackedApplication>& application,
                                                   std::optional<RationalTime> activatedAt, double activationUptime) {
    if (application) {
        setFrontmostApplication(application->identity, application->processIdentifier,
                                application->visibleWindowCount, activatedAt, activationUptime);
    } else {
        // With no frontmost application the count is passed as 0, not as absent, because absent
        // would keep the number of the application that has gone. The activation is still handed
        // on.
        setFrontmostApplication(std::nullopt, std::nullopt, std::int64_t {0}, activatedAt, activationUptime);
    }
}

void RecordingDiagnostics::setCapturedApplication(std::optional<ApplicationIdentity> identity,
                                                  std::optional<std::int32_t> processIdentifier,
                                                  std::optional<std::uint32_t> displayID,
                                                  std::int64_t visibleWindowCount) {
    std::lock_guard lock(mutex_);
    value_.currentCapturedApplication = std::move(identity);
    value_.currentCapturedPID = processIdentifier;
    // The same field is written by setFrontmostApplication, so the later of the two calls decides
    // the count.
    value_.activeApplicationWindowCount = std::max<std::int64_t>(0, visibleWindowCount);
    // An absent display leaves the captured display known so far, also when the application itself
    // is cleared.
    if (displayID) {
        value_.capturedDisplayID = displayID;
    }
}

void RecordingDiagnostics::setCapturedApplication(const std::optional<TrackedApplication>& application,
                                                  std::optional<std::uint32_t> displayID) {
    if (application) {
        setCapturedApplication(application->identity, application->processIdentifier, displayID,
                               application->visibleWindowCount);
    } else {
        setCapturedApplication(std::nullopt, std::nullopt, displayID, 0);
    }
}

void RecordingDiagnostics::setCaptureEligibility(std::optional<CaptureEligibility> eligibility) {
    std::lock_guard lock(mutex_);
    value_.captureEligibility = std::move(eligibility);
}

void RecordingDiagnostics::setActiveCaptureContentState(std::optional<ActiveCaptureContentState> state) {
    // The reason is read before `state` is moved into the snapshot below. It stays empty for an
    // absent state and for the cases not named here, which clears a reason left by an earlier
    // state.
    std::optional<PrivacyReason> reason;
    if (state) {
        std::visit(
            [&reason](const auto& active) {
                using Case = std::decay_t<decltype(active)>;
                if constexpr (std::is_same_v<Case, ActiveCaptureContentState::PrivacyScreen> ||
                              std::is_same_v<Case, ActiveCaptureContentState::HoldingLastPermittedContent> ||
                              std::is_same_v<Case, ActiveCaptureContentState::VideoPaused>) {
                    reason = active.reason;
                }
            },
            state->value);
    }
    std::lock_guard lock(mutex_);
    value_.activeCaptureContentState = std::move(state);
    // State and reason change under one lock, so no snapshot pairs a new state with an old reason.
    // A later setActivePrivacyReason replaces the reason alone.
    value_.activePrivacyReason = reason;
}

void RecordingDiagnostics::setActivePrivacyReason(std::optional<PrivacyReason> reason) {
    std::lock_guard lock(mutex_);
    value_.activePrivacyReason = reason;
}

void RecordingDiagnostics::recordFilterRequested(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    raiseGeneration(value_.latestFilterGeneration, generation);
}

void RecordingDiagnostics::recordFilterApplied(std::uint64_t generation, std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    // A late report of an older generation is ignored together with its duration: with 7 applied,
    // 5 changes nothing. The same generation again is accepted and refreshes the duration.
    if (value_.appliedFilterGeneration && generation < *value_.appliedFilterGeneration) {
        return;
    }
    value_.appliedFilterGeneration = generation;
    value_.filterUpdateDurationSeconds = nonNegativeSeconds(duration);
}

void RecordingDiagnostics::recordStaleFilterRequests(std::int64_t count) {
    if (count < 1) {
        return;
    }
    std::lock_guard lock(mutex_);
    value_.staleFilterRequestsDiscarded += count;
}

void RecordingDiagnostics::recordFilterTransition(std::uint64_t requestedGeneration,
                                                  std::optional<std::uint64_t> appliedGeneration, bool staleDiscarded,
                                                  std::optional<std::chrono::nanoseconds> duration) {
    std::lock_guard lock(mutex_);
    // The request counts even if its result turns out to be stale or was never applied.
    raiseGeneration(value_.latestFilterGeneration, requestedGeneration);
    if (appliedGeneration) {
        // The duration is taken only along with a generation that is not older than the applied
        // one, so the two stay a pair. If no duration is given, the previous one remains.
        if (!value_.appliedFilterGeneration || *value_.appliedFilterGeneration <= *appliedGeneration) {
            value_.appliedFilterGeneration = *appliedGeneration;
            if (duration) {
                value_.filterUpdateDurationSeconds = nonNegativeSeconds(*duration);
            }
        }
    } else if (duration) {
        value_.filterUpdateDurationSeconds = nonNegativeSeconds(*duration);
    }
    if (staleDiscarded) {
        value_.staleFilterRequestsDiscarded += 1;
    }
}

void RecordingDiagnostics::recordApplicationActivation(RationalTime at, double monotonicUptime) {
    std::lock_guard lock(mutex_);
    activationRuleLocked(at, monotonicUptime);
}

void RecordingDiagnostics::recordPermittedSourceFrameAccepted(double monotonicUptime) {
    std::lock_guard lock(mutex_);
    // A frame from before the activation is skipped but leaves the measurement pending. With an
    // activation at 100.0, a frame at 99.9 is ignored and one at 100.25 gives 0.25 seconds.
    if (!pendingApplicationActivationUptime_ || !std::isfinite(monotonicUptime) ||
        monotonicUptime < *pendingApplicationActivationUptime_) {
        return;
    }
    value_.activationToFirstAcceptedFrameSeconds = monotonicUptime - *pendingApplicationActivationUptime_;
    // Ends the measurement, so later frames return early and cannot stretch the delay.
    pendingApplicationActivationUptime_.reset();
}

void RecordingDiagnostics::setState(RecordingPhase phase) {
    std::lock_guard lock(mutex_);
    value_.recordingState = phase;
}

void RecordingDiagnostics::recordFirstTimestamp(RationalTime time, MediaTrack track) {
    {
        std::lock_guard lock(mutex_);
        // emplace inserts only when the track has no entry yet, so the first timestamp of a
        // session stands and later calls return before the log.
        if (!value_.firstTimestamps.emplace(track, time).second) {
            return;
        }
    }
    // Logged after the lock is released, and the text is built only when debug output is enabled.
    if (platform::Logger::isEnabled(platform::LogLevel::debug)) {
        logger().debug("First " + std::string(zentavo::storedValue(track)) + " timestamp: " + sixDecimals(time.seconds()));
    }
}

void RecordingDiagnostics::recordAcceptedTimestamp(RationalTime time, MediaTrack track, double monotonicUptime) {
    std::lock_guard lock(mutex_);
    // The newest call wins, whatever its time; timestamps are not compared here.
    value_.lastAcceptedTimestamps.insert_or_assign(track, time);
    if (track == MediaTrack::video) {
        framesInWindow_ += 1;
        // The caller's uptime must come from the same clock as HostClock::systemUptime, which set
        // the start of the window.
        const double elapsed = monotonicUptime - frameWindowStart_;
        // The rate is renewed at the first video frame at least one second into the window. If
        // that is frame 61 after 1.02 seconds, the result is 61 / 1.02, about 59.8. Between
        // renewals, and when frames stop coming, the last rate stays.
        if (elapsed >= 1.0) {
            value_.currentFPS = static_cast<double>(framesInWindow_) / elapsed;
            framesInWindow_ = 0;
            frameWindowStart_ = monotonicUptime;
        }
    }
    const auto video = value_.lastAcceptedTimestamps.find(MediaTrack::video);
    const auto mixed = value_.lastAcceptedTimestamps.find(MediaTrack::mixedAudio);
    if (video != value_.lastAcceptedTimestamps.end() && mixed != value_.lastAcceptedTimestamps.end()) {
        // Positive when the mixed audio is ahead: audio at 5.02 and video at 5.00 give 0.02. Until
        // both tracks have a timestamp, no estimate is made.
        value_.estimatedAVDriftSeconds = (mixed->second - video->second).seconds();
    }
}

void RecordingDiagnostics::setWriterOrigin(RationalTime time) {
    {
        std::lock_guard lock(mutex_);
        value_.writerSessionOrigin = time;
    }
    logger().notice("Writer session origin: " + sixDecimals(time.seconds()));
}

void RecordingDiagnostics::setAudioLevel(float level, MediaTrack track) {
    std::lock_guard lock(mutex_);
    // Only these two tracks have a level field; a level for another track, such as the mixed
    // audio, is ignored.
    if (track == MediaTrack::systemAudio) {
        value_.systemAudioLevel = level;
    } else if (track == MediaTrack::microphone) {
        value_.microphoneLevel = level;
    }
}

void RecordingDiagnostics::rejectVideo(bool backpressure) {
    std::lock_guard lock(mutex_);
    value_.rejectedVideoFrames += 1;
    // Backpressure drops are also counted as rejected, so the two counters overlap and must not be
    // added together.
    if (backpressure) {
        value_.videoBackpressureDrops += 1;
    }
}

void RecordingDiagnostics::dropIngressVideo() {
    std::lock_guard lock(mutex_);
    // Counted apart from the frames of rejectVideo.
    value_.droppedVideoFrames += 1;
}

void RecordingDiagnostics::recordMissedUpdates(std::int64_t count) {
    if (count < 1) {
        return;
    }
    std::lock_guard lock(mutex_);
    value_.missedUpdates += count;
}

void RecordingDiagnostics::recordUnidentifiedApplications(std::int64_t count) {
    if (count < 1) {
        return;
    }
    std::lock_guard lock(mutex_);
    value_.unidentifiedApplications += count;
}

void RecordingDiagnostics::rejectAudio() {
    std::lock_guard lock(mutex_);
    value_.rejectedAudioBuffers += 1;
}

void RecordingDiagnostics::completeAudioWithSilence(double seconds) {
    {
        std::lock_guard lock(mutex_);
        value_.silenceCompletedSeconds += seconds;
    }
    logger().notice("Audio completed with silence to the end of the picture: " + sixDecimals(seconds) + " seconds");
}

void RecordingDiagnostics::holdPicture(double seconds) {
    std::lock_guard lock(mutex_);
    value_.pictureHeldSeconds += seconds;
}

void RecordingDiagnostics::followLaunchWatch(const std::shared_ptr<WorkspaceApplicationLifecycle>& workspace) {
    // A null workspace changes nothing, so a watch already being followed stays in place.
    if (!workspace) return;
    const auto look = [this] {
        std::optional<bool> changedTo;
        {
            // Asked under the lock: of two looks in flight, the later answer is the one kept.
            std::lock_guard lock(mutex_);
            const auto watch = launchWatch_.lock();
            // A workspace that no longer exists does not count as lost. followsLaunches runs with
            // the lock held, so it must not call back into this object.
            const bool lost = watch && !watch->followsLaunches();
            // Only a change is logged, so repeated looks with the same answer stay silent, and a
            // working watch logs nothing at the start.
            if (lost != value_.launchWatchLost) changedTo = lost;
            value_.launchWatchLost = lost;
        }
        if (changedTo) {
            logger().error(*changedTo ? "The launch watch lost the X server: the picture is masked until it is back"
                                      : "The launch watch follows launches again");
        }
    };
    {
        std::lock_guard lock(mutex_);
        // Set before the observation starts, so that its first call already finds this workspace.
        // Only a weak reference is kept, which does not prolong the workspace's life.
        launchWatch_ = workspace;
    }
    // Registered without holding the lock, because `look` takes it itself.
    launchWatchObservation_ = workspace->observeLaunchFollowing(look);
    // Picks up the state at this moment; an observation alone would miss a loss from before it
    // started.
    look();
}

void RecordingDiagnostics::captureError(const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        // Only the latest message is kept; earlier ones remain in the log, written after the lock
        // is released.
        value_.lastScreenCaptureError = message;
    }
    logger().error("Screen capture error: " + message);
}

void RecordingDiagnostics::writerError(const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        value_.lastWriterError = message;
    }
    logger().error("Writer error: " + message);
}

std::string RecordingDiagnostics::report(Date generatedAt) const {
    std::lock_guard lock(mutex_);
    // The snapshot is passed in place, so the lock is held until the text is finished.
    return diagnosticsReport(value_, generatedAt);
}

}  // namespace zentavo::core
