/*
 * Holds the session state of a recording on one actor and reports changes to the model through a
 * single event stream. Queries hop onto the actor with call(), display server reads leave it and
 * come back, and the session helpers assert that they already run on it. Since a session can end
 * or be replaced during a wait, work is tied to it by token, and content requests by sequence
 * numbers that a reset advances. Newly selected content is parked as pending and becomes the
 * current content only when a frame of its filter generation is reported.
 */
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/ThreadPool.h"
#include "Foundation/Time/Date.h"
#include "ZentavoCore/Discovery/DisplayServerReads.h"

#include <stdexcept>
#include <utility>

namespace zentavo::core {

namespace {

// Throws from within the member initializer, so no coordinator comes into being without
// diagnostics; the other collaborators are checked in the constructor body.
std::shared_ptr<RecordingDiagnostics> required(std::shared_ptr<RecordingDiagnostics> diagnostics) {
    if (!diagnostics) throw std::invalid_argument("the recording coordinator needs its diagnostics");
    return diagnostics;
}

}  // namespace

std::shared_ptr<RecordingCoordinator> RecordingCoordinator::make(Collaborators collaborators) {
    return std::make_shared<RecordingCoordinator>(Passkey{}, std::move(collaborators));
}

RecordingCoordinator::RecordingCoordinator(Passkey, Collaborators c)
    : Actor(c.executor.value_or(sharedExecutor())),
      diagnostics_(required(std::move(c.diagnostics))),
      eventContinuation_([this] {
          // Fills events_ while eventContinuation_ is being initialised. Members initialise in
          // declaration order, so events_ must be declared first, or its own initialisation would
          // come later and discard the stream.
          auto [stream, continuation] =
              AsyncStream<RecordingCoordinatorEvent>::make(BufferingPolicy::bufferingNewest(64));
          events_.emplace(std::move(stream));
          return continuation;
      }()),
      captureEngine_(std::move(c.captureEngine)),
      displayProvider_(std::move(c.displayProvider)),
      cursorProvider_(std::move(c.cursorProvider)),
      permissionChecker_(std::move(c.permissionChecker)),
      outputManager_(std::move(c.outputManager)),
      stateMachine_(std::move(c.stateMachine)),
      applicationDiscovery_(std::move(c.applicationDiscovery)),
      protectedApplicationMaskDiscovery_(std::move(c.protectedApplicationMaskDiscovery)),
      topDonorWatermarkProvider_(std::move(c.topDonorWatermarkProvider)),
      applicationFocusProvider_(std::move(c.applicationFocusProvider)) {
    // Only the focus provider may be null, so code using applicationFocusProvider_ has to check
    // it.
    if (!captureEngine_ || !displayProvider_ || !cursorProvider_ || !permissionChecker_ || !outputManager_ ||
        !stateMachine_ || !applicationDiscovery_ || !protectedApplicationMaskDiscovery_ || !topDonorWatermarkProvider_) {
        throw std::invalid_argument("the recording coordinator needs every collaborator but the focus provider");
    }
}

RecordingCoordinator::~RecordingCoordinator() {
    eventContinuation_.finish();
    // The monitors hold the coordinator weakly and would end at their next step; ending them
    // now spares their sleeps.
    if (!session_) return;
    // Each of the three tasks is optional; one that was not started is skipped.
    for (auto* task : {&session_->displayMonitorTask, &session_->applicationFocusTask,
                       &session_->protectedApplicationMaskTask}) {
        if (*task) (*task)->cancel();
    }
}

AsyncStream<RecordingCoordinatorEvent> RecordingCoordinator::events() {
    // Runs on the caller's thread without a hop to the actor, so a mutex makes sure that only one
    // caller takes the stream.
    const std::lock_guard lock(streamMutex_);
    if (events_) {
        auto stream = std::move(*events_);
        // Moving from an optional's value leaves the optional engaged, so without this reset a
        // second call would hand out the moved-from stream.
        events_.reset();
        return stream;
    }
    auto [ended, continuation] = AsyncStream<RecordingCoordinatorEvent>::make();
    continuation.finish();
    return std::move(ended);
}

void RecordingCoordinator::send(decltype(RecordingCoordinatorEvent::value) event) const {
    (void)eventContinuation_.yield(RecordingCoordinatorEvent{std::move(event)});
}

void RecordingCoordinator::warn(std::string message) const {
    send(RecordingCoordinatorEvent::Warning{std::move(message)});
}

// --- queries and pass-through operations

asio::awaitable<RecordingState> RecordingCoordinator::currentState() {
    auto operation = [this] { return stateMachine_->state(); };
    co_return co_await call(std::move(operation));
}

asio::awaitable<std::optional<DisplayDescriptor>> RecordingCoordinator::currentDisplay() {
    // An empty result covers both cases: no session, or a session that has no display yet.
    auto operation = [this] { return session_ ? session_->activeDisplay : std::nullopt; };
    co_return co_await call(std::move(operation));
}

asio::awaitable<std::optional<ActiveCaptureContentState>> RecordingCoordinator::currentContentState() {
    auto operation = [this] { return session_ ? session_->content.activeContentState : std::nullopt; };
    co_return co_await call(std::move(operation));
}

asio::awaitable<std::optional<TrackedApplication>> RecordingCoordinator::currentFrontmostApplication() {
    auto operation = [this] { return session_ ? session_->content.frontmostApplication : std::nullopt; };
    co_return co_await call(std::move(operation));
}

asio::awaitable<std::optional<TrackedApplication>> RecordingCoordinator::currentCapturedApplication() {
    auto operation = [this] { return session_ ? session_->content.capturedApplication : std::nullopt; };
    co_return co_await call(std::move(operation));
}

asio::awaitable<CaptureLockState> RecordingCoordinator::currentCaptureLockState() {
    auto operation = [this] { return captureLockStateNow(); };
    co_return co_await call(std::move(operation));
}

asio::awaitable<std::vector<std::filesystem::path>> RecordingCoordinator::abandonedRecordings() {
    co_return co_await outputManager_->abandonedRecordings();
}

asio::awaitable<void> RecordingCoordinator::refreshTopDonorWatermark() {
    co_await topDonorWatermarkProvider_->refresh();
}

asio::awaitable<DiagnosticsSnapshot> RecordingCoordinator::diagnosticsSnapshot() {
    co_return diagnostics_->snapshot();
}

asio::awaitable<std::string> RecordingCoordinator::diagnosticsReport() {
    // Stamped when the coordinator takes the call, not when the report is produced.
    auto stamp = [] { return Date::now(); };
    const Date generatedAt = co_await call(std::move(stamp));
    co_return diagnostics_->report(generatedAt);
}

// Round trips to the display server (the follow-pointer poll makes two every 50 ms): made on
// the shared executor so the GUI thread never waits for them, and answered back on the
// coordinator, whose callers check the session again.
asio::awaitable<std::vector<DisplayDescriptor>> RecordingCoordinator::readDisplays() const {
    // The lambda owns a copy of the provider pointer, so the read on the other executor does not
    // depend on this coordinator staying alive.
    auto provider = displayProvider_;
    auto read = [provider] { return provider->displays(); };
    co_return co_await readDisplayServer(std::move(read));
}

asio::awaitable<Point> RecordingCoordinator::readPointer() const {
    auto provider = cursorProvider_;
    auto read = [provider] { return provider->positionWithBottomLeftOrigin(); };
    co_return co_await readDisplayServer(std::move(read));
}

// --- session checks and resets

bool RecordingCoordinator::isCurrent(const Uuid& token) const {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    // A mere check for a session would accept a successor started during a wait; the token tells
    // them apart. A session whose token is empty matches nothing, since an empty optional does not
    // equal a value.
    return session_ && session_->token == token;
}

void RecordingCoordinator::ensureActiveSession(const Uuid& token) const {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    // Throwing unwinds a multi-step operation the way a cancellation does, so its remaining steps
    // do not touch a session that is not theirs.
    if (!isCurrent(token)) throw CancellationError();
}

std::optional<Uuid> RecordingCoordinator::liveToken() const {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    // Empty without a session and also for a session whose token has been cleared, so callers can
    // treat both as not live.
    return session_ ? session_->token : std::nullopt;
}

void RecordingCoordinator::resetContentTrackingState() {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (session_) {
        auto& content = session_->content;
        if (session_->applicationFocusTask) session_->applicationFocusTask->cancel();
        session_->applicationFocusTask.reset();
        content.frontmostApplication.reset();
        content.capturedApplication.reset();
        content.activeContentState.reset();
        content.lastAppliedFilterRecipe.reset();
        content.pendingApplicationContent.reset();
        content.filterBeingApplied.reset();
        content.captureLockWindowBeingTaken = false;
        // Sequences are advanced, not set to zero, so that work still in flight with an older
        // number no longer matches. A pending content made for request 7, for example, is refused
        // once the sequence stands at 8.
        ++content.contentRequestSequence;
        ++content.applicationFocusObservationSequence;
        content.activeApplicationEvaluationSequence.reset();
        ++content.applicationEvaluationSequence;
        content.selectedWindowBecameUnavailable = false;
        content.captureLockTarget.reset();
        content.captureLockWindowBecameUnavailable = false;
        content.lastAcceptedCaptureLockWindowCandidate.reset();
        auto& protection = session_->protection;
        protection.maskWarningIssued = false;
        protection.boundProcessIdentifiers.reset();
        ++protection.filterEpoch;
        protection.displayTransitionEpoch.reset();
    }
    // Outside the check for a session, because losing the session can itself change the lock state
    // that was last published.
    publishCaptureLockStateIfChanged();
}

// Both take what they end out of the session before they wait, and touch it no more after.
asio::awaitable<void> RecordingCoordinator::endLiveOutputDestinationIfNeeded(Session& session) {
    const auto destination = std::exchange(session.liveOutput, std::nullopt);
    // An existing pipeline is told to end its output even if no destination was stored. Without a
    // pipeline the sink is notified directly, with the epoch of its own destination, so it still
    // learns of the end.
    if (auto pipeline = session.pipeline) {
        co_await pipeline->endLiveOutput();
    } else if (destination && destination->sink) {
        destination->sink->receive(LiveOutputEvent::ended(destination->epoch));
    }
}

asio::awaitable<void> RecordingCoordinator::endLiveAudioOutputDestinationIfNeeded(Session& session) {
    // Audio has its own destination and its own end event, so ending one output leaves the other
    // in place.
    const auto destination = std::exchange(session.liveAudioOutput, std::nullopt);
    if (auto pipeline = session.pipeline) {
        co_await pipeline->endLiveAudioOutput();
    } else if (destination && destination->sink) {
        destination->sink->receive(LiveAudioOutputEvent::ended(destination->epoch));
    }
}

void RecordingCoordinator::publishCaptureLockStateIfChanged() {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    auto state = captureLockStateNow();
    // Compared with the last state sent, so callers may call this after each step that might
    // matter without producing duplicate events.
    if (state == lastPublishedCaptureLockState_) return;
    lastPublishedCaptureLockState_ = state;
    send(RecordingCoordinatorEvent::CaptureLockChanged{std::move(state)});
}

void RecordingCoordinator::recordFilterTransitionResult(const CaptureFilterTransitionResult& result) const {
    using Duration = std::optional<std::chrono::nanoseconds>;
    auto nanoseconds = [](CaptureTransitionDuration duration) -> Duration {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    };
    // The third argument is true for results that were stale, superseded or discarded. A failure
    // passes false like a success and differs from it by the missing output generation.
    // Transitions dropped before they were applied have no duration to record.
    std::visit(
        [&](const auto& outcome) {
            using T = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<T, TransitionApplied<AppliedCaptureFilter>>) {
                diagnostics_->recordFilterTransition(outcome.generation, outcome.output.generation, false,
                                                     nanoseconds(outcome.duration));
            } else if constexpr (std::is_same_v<T, TransitionStale<AppliedCaptureFilter>>) {
                diagnostics_->recordFilterTransition(outcome.generation, std::nullopt, true, nanoseconds(outcome.duration));
            } else if constexpr (std::is_same_v<T, TransitionSupersededBeforeApply> ||
                                 std::is_same_v<T, TransitionDiscardedBeforeApply>) {
                diagnostics_->recordFilterTransition(outcome.generation, std::nullopt, true, std::nullopt);
            } else if constexpr (std::is_same_v<T, TransitionFailed>) {
                diagnostics_->recordFilterTransition(outcome.generation, std::nullopt, false, nanoseconds(outcome.duration));
            }
        },
        result);
}

asio::awaitable<void> RecordingCoordinator::handleSourceFrameAccepted(std::uint64_t generation) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!liveToken()) co_return;
    auto& content = session_->content;
    if (!content.pendingApplicationContent) co_return;
    // Frames of an older filter may still arrive after the switch. With pending generation 5, a
    // frame of generation 4 changes nothing, while 5 or any later one confirms the content.
    if (generation < content.pendingApplicationContent->generation) co_return;
    // A newer request has replaced the one this content was made for, so a matching frame must not
    // bring the old choice back.
    if (content.pendingApplicationContent->requestSequence != content.contentRequestSequence) co_return;
    // Taken before the first wait, so a second report of the same generation finds nothing.
    PendingApplicationContent pending = std::move(*content.pendingApplicationContent);
    content.pendingApplicationContent.reset();
    content.lastAcceptedCaptureLockWindowCandidate = pending.captureLockCandidate;
    // From here on only the local copy is used: the session may end during these waits, which
    // would leave the content reference dangling.
    co_await setCapturedApplication(pending.application);
    co_await setActiveContentState(pending.state);
}

// --- rules shared by the display and application decisions

bool RecordingCoordinator::isDisplayAllowed(const DisplayDescriptor& display, const RecordingSettings& settings) {
    for (const auto& selection : settings.displaySelections) {
        // The scan goes on past an entry that is not allowed, so with duplicates one allowed entry
        // is enough. A display without an entry is not allowed.
        if (selection.isAllowed && selection.persistentIdentifier == display.persistentIdentifier) return true;
    }
    return false;
}

std::vector<DisplayDescriptor> RecordingCoordinator::allowedDisplays(const std::vector<DisplayDescriptor>& displays,
                                                                     const RecordingSettings& settings) {
    // Keeps the order of the input and may come back empty, which callers have to expect.
    std::vector<DisplayDescriptor> allowed;
    for (const auto& display : displays) {
        if (isDisplayAllowed(display, settings)) allowed.push_back(display);
    }
    return allowed;
}

// Builds a candidate only from a snapshot that identifies its window completely: a bundle
// identifier, a process identifier of at least 1 and a nonzero window number. Anything less gives
// no candidate instead of a partial reference.
std::optional<CaptureLockWindowCandidate> RecordingCoordinator::makeCaptureLockCandidate(
    const ApplicationCaptureSnapshot& snapshot) {
    const auto& application = snapshot.application;
    if (!application.identity.bundleIdentifier) return std::nullopt;
    if (!application.processIdentifier || *application.processIdentifier < 1) return std::nullopt;
    if (!snapshot.frontmostWindowID || *snapshot.frontmostWindowID == 0) return std::nullopt;
    for (const auto& window : snapshot.visibleWindows) {
        // The frontmost number alone is not enough; the window must also be listed as on screen in
        // layer 0. If the frontmost window is 42 and the list has 42 in layer 3, the result is
        // empty.
        if (window.id == *snapshot.frontmostWindowID && window.layer == 0 && window.isOnScreen) {
            return CaptureLockWindowCandidate{
                SelectedWindowReference{application.identity, *application.processIdentifier, *snapshot.frontmostWindowID},
                application};
        }
    }
    return std::nullopt;
}

}  // namespace zentavo::core
