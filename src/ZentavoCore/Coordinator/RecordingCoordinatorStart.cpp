// Admitting a start request and the sequence that takes it to a recording session.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Error.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Coordinator/RecordingCoordinatorError.h"
#include "ZentavoCore/Recording/CaptureDiagnosticsConfiguration.h"
#include "ZentavoCore/Selection/DisplaySelectionReconciler.h"
#include "ZentavoCore/Policies/RecordingSourceValidation.h"

#include <exception>

namespace zentavo::core {

namespace {

using Mode = RecordingSettings::SourceMode;

constexpr std::string_view alreadyActiveText = "A Zentavo session is already active.";
// Serves two refusals: the relay switched on in a plain recording, and a live mode started without
// an audio destination.
constexpr std::string_view relayModeText = "Experimental Discord Audio Relay requires Live Share or Record + Live.";
constexpr std::string_view unnamedWindowText =
    "The selected window belongs to no application the system can name, so it cannot be recorded on its own. "
    "Select another window.";

// The first candidate on the pointer's display, else the first main one, else the first.
std::optional<DisplayDescriptor> chooseDisplay(const std::vector<DisplayDescriptor>& candidates,
                                               std::optional<std::uint32_t> preferredID) {
    // A preferred display that is not among the candidates is no error; the choice falls through
    // to the main one.
    if (preferredID) {
        for (const auto& candidate : candidates) {
            if (candidate.id == *preferredID) return candidate;
        }
    }
    for (const auto& candidate : candidates) {
        if (candidate.isMain) return candidate;
    }
    if (!candidates.empty()) return candidates.front();
    return std::nullopt;
}

// Live Share modes need their video destination; the audio relay needs Live Share, its own
// destination, no protected applications and the meeting application chosen.
void requireLiveOutputs(const RecordingSettings& input, RecordingSessionMode mode, bool hasLiveOutput,
                        bool hasLiveAudioOutput) {
    if (mode == RecordingSessionMode::record) {
        // A plain recording with the relay switched on is refused rather than started with the
        // relay silently ignored.
        if (input.liveAudioRelayEnabled) throw RecordingCoordinatorError::invalidSourceConfiguration(std::string(relayModeText));
        return;
    }
    if (!hasLiveOutput) throw RecordingCoordinatorError::liveOutputRequired();
    if (!input.liveAudioRelayEnabled) return;
    if (!hasLiveAudioOutput) throw RecordingCoordinatorError::invalidSourceConfiguration(std::string(relayModeText));
    if (!input.protectedApplicationIdentities().empty()) {
        throw RecordingCoordinatorError::invalidSourceConfiguration(
            "Experimental Discord Audio Relay cannot run with Protected Applications yet. Disable the relay or "
            "remove protected applications for this session.");
    }
    const auto meeting = input.liveAudioMeetingApplicationIdentity();
    // The search is an exact, case-sensitive substring match, so the identifier has to contain the
    // word in lower case. A missing meeting application or identifier is refused the same way.
    if (!meeting || !meeting->bundleIdentifier || meeting->bundleIdentifier->find("discord") == std::string::npos) {
        throw RecordingCoordinatorError::invalidSourceConfiguration(
            "Choose the running Discord app before enabling Experimental Discord Audio Relay.");
    }
}

// The settings the session records with: the display selections matched to the connected
// displays, and the fixed display's saved selection found again.
RecordingSettings reconciledSettings(const RecordingSettings& input, const std::vector<DisplayDescriptor>& displays) {
    RecordingSettings session = input;
    {
        // Reconciles from the settings as they came in; the last argument is true for the
        // pointer-following mode alone.
        const auto reconciled = DisplaySelectionReconciler::reconcile(
            input.displaySelections, displays, input.displaySelectionInitialized, input.sourceMode == Mode::followMouse);
        session.displaySelections = reconciled.selections;
        session.displaySelectionInitialized = reconciled.selectionInitialized;
    }
    if (session.sourceMode != Mode::fixedDisplay) return session;
    std::optional<PersistedDisplaySelection> candidate = session.fixedDisplaySelection;
    // With only a display id to go on, the saved selection is looked up by its last known id. The
    // match must be unique: if two selections both remember id 7, neither is taken and the
    // settings keep the bare id.
    if (!candidate && session.fixedDisplayID) {
        std::vector<PersistedDisplaySelection> matching;
        for (const auto& selection : input.displaySelections) {
            if (selection.lastKnownDisplayID == session.fixedDisplayID) matching.push_back(selection);
        }
        if (matching.size() == 1) candidate = matching.front();
    }
    if (!candidate) return session;
    // The loop below accepts only an allowed selection, so a candidate saved as not allowed would
    // otherwise be lost although it is the display the user fixed.
    candidate->isAllowed = true;
    const std::vector<PersistedDisplaySelection> single{*candidate};
    const auto reconciled = DisplaySelectionReconciler::reconcile(single, displays, true, false);
    // Cleared first, so that a candidate the reconciliation does not return as allowed leaves no
    // outdated selection behind.
    session.fixedDisplaySelection.reset();
    for (const auto& selection : reconciled.selections) {
        if (selection.isAllowed) {
            session.fixedDisplaySelection = selection;
            break;
        }
    }
    // The id follows the selection only while its display is connected. For a disconnected one the
    // old id stays, and the validation that follows sees the selection as not connected.
    if (session.fixedDisplaySelection && session.fixedDisplaySelection->isConnected) {
        session.fixedDisplayID = session.fixedDisplaySelection->lastKnownDisplayID;
    }
    return session;
}

// Runs on the reconciled settings, so it judges the displays connected now and not those
// remembered. The validator's main message is passed on to the user, with a general sentence if it
// gives none.
void requireValidSources(const RecordingSettings& session, const std::vector<DisplayDescriptor>& displays) {
    const RecordingSourceValidation validation(session, std::nullopt, displays);
    if (validation.canStart()) return;
    const auto message = validation.primaryMessage();
    throw RecordingCoordinatorError::invalidSourceConfiguration(
        message && !message->empty() ? std::string(*message) : "The capture source configuration is invalid.");
}

}  // namespace

// Builds nested choices: the stable displays are those with a lasting hardware identifier, and the
// allowed ones are picked from these by the settings. The main display's id is taken from the full
// list, so it may name a display that is in neither group.
RecordingCoordinator::StartDisplayChoices RecordingCoordinator::startDisplayChoices(
    const std::vector<DisplayDescriptor>& displays, const RecordingSettings& session) {
    StartDisplayChoices choices;
    for (const auto& display : displays) {
        if (DisplayIdentity::isStableHardwareIdentifier(display.persistentIdentifier)) choices.stable.push_back(display);
    }
    choices.allowed = allowedDisplays(choices.stable, session);
    for (const auto& display : displays) {
        if (display.isMain) {
            choices.mainDisplayID = display.id;
            break;
        }
    }
    return choices;
}

// Works for the video and the audio destination alike, as both carry the same three barriers.
// Without a destination the barriers stay empty, which is why callers test one before they call
// it.
template <typename Destination>
RecordingCoordinator::LiveBarriers RecordingCoordinator::barriersOf(const std::optional<Destination>& destination) {
    if (!destination) return {};
    return {destination->pauseBarrier, destination->resumeBarrier, destination->terminalBarrier};
}

asio::awaitable<void> RecordingCoordinator::start(RecordingSettings settings) {
    co_await start(std::move(settings), RecordingSessionMode::record, std::nullopt, std::nullopt);
}

asio::awaitable<void> RecordingCoordinator::start(RecordingSettings settings, RecordingSessionMode mode,
                                                  std::optional<LiveOutputDestination> liveOutput,
                                                  std::optional<LiveAudioOutputDestination> liveAudioOutput) {
    // The captured reference keeps the coordinator alive until the operation has finished.
    auto self = shared_from_this();
    // The lambda is mutable so that the captured settings and destinations can be moved into
    // startOnActor, which takes them by value and so owns them across its waits.
    auto operation = [self, settings = std::move(settings), mode, liveOutput = std::move(liveOutput),
                      liveAudioOutput = std::move(liveAudioOutput)]() mutable {
        return self->startOnActor(std::move(settings), mode, std::move(liveOutput), std::move(liveAudioOutput));
    };
    co_await call(std::move(operation));
}

// Claims the session slot, checks the phase, adjusts the settings to the mode and runs the start
// sequence. Failures do not reach the caller as exceptions from that sequence: they become a stop
// or a failed state here.
asio::awaitable<void> RecordingCoordinator::startOnActor(RecordingSettings settings, RecordingSessionMode mode,
                                                         std::optional<LiveOutputDestination> liveOutput,
                                                         std::optional<LiveAudioOutputDestination> liveAudioOutput) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    // A session in teardown still fills the slot, though its token is already empty, so a start
    // that arrives then is refused as well.
    if (session_) {
        co_await refuseAlreadyActive(mode, std::move(liveOutput), std::move(liveAudioOutput));
        co_return;
    }
    const Uuid token = Uuid::random();
    {
        // The slot is filled before this function first waits, so a second start finds it taken.
        // The token made here is what every later step compares against to learn whether it still
        // belongs to this session.
        Session& session = session_.emplace();
        session.token = token;
        session.mode = mode;
        // Destinations handed in with a plain recording are not stored, so no barrier of theirs is
        // ever called for this session.
        if (sharesLive(mode)) {
            session.liveOutput = liveOutput;
            session.videoBarriers = barriersOf(liveOutput);
            session.liveAudioOutput = liveAudioOutput;
            session.audioBarriers = barriersOf(liveAudioOutput);
        }
    }

    const RecordingState state = stateMachine_->state();
    if (!isCurrent(token)) co_return;  // a stop overtook the request and owns the teardown
    // With no session present the state machine may still be in another phase, and only these
    // three allow a new start. The slot just claimed is given back by the refusal.
    if (state.phase != RecordingPhase::idle && state.phase != RecordingPhase::completed &&
        state.phase != RecordingPhase::failed) {
        co_await refuseWithoutSession();
        co_return;
    }

    RecordingSettings adjusted = settings.validated();
    // Sharing live alone turns off both sound sources, while recording and sharing together keeps
    // them. Both leave out the recorder's own windows. This comes after validated(), so the mode
    // has the last word.
    if (mode == RecordingSessionMode::liveShare) {
        adjusted.includeRecorderWindows = false;
        adjusted.capturesSystemAudio = false;
        adjusted.capturesMicrophone = false;
    } else if (mode == RecordingSessionMode::recordAndLiveShare) {
        adjusted.includeRecorderWindows = false;
    }

    // The outcome is kept in these two variables because a catch handler cannot wait, and both
    // answers below have to.
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        co_await prepareAndStart(std::move(adjusted), mode, std::move(liveOutput), std::move(liveAudioOutput), token);
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // A start cancelled because its session was stopped (or a later one began) leaves the
    // teardown to that stop; only a session still its own is stopped here.
    if (cancelled && isCurrent(token)) {
        std::optional<FailureText> reason(FailureText{"Session start was cancelled.", "Session start was cancelled."});
        co_await stopInternal(std::move(reason));
    } else if (failure) {
        // Two texts are passed on: the full message for the user, and a version fit for the live
        // window's audience. failStart checks the token itself, so a failure of a replaced session
        // changes nothing.
        co_await failStart(token, FailureText{errorMessage(failure), liveAudienceText(failure)});
    }
}

// Turns away only the newcomer: it ends the destinations that came with the request and leaves the
// running session untouched. Each terminal barrier is awaited before its sink hears the end, and
// the end carries the destination's own epoch. A plain recording gets just the warning.
asio::awaitable<void> RecordingCoordinator::refuseAlreadyActive(RecordingSessionMode mode,
                                                                std::optional<LiveOutputDestination> liveOutput,
                                                                std::optional<LiveAudioOutputDestination> liveAudioOutput) {
    if (sharesLive(mode)) {
        if (liveOutput) {
            if (liveOutput->terminalBarrier) co_await liveOutput->terminalBarrier(std::string(alreadyActiveText));
            if (liveOutput->sink) liveOutput->sink->receive(LiveOutputEvent::ended(liveOutput->epoch));
        }
        if (liveAudioOutput) {
            if (liveAudioOutput->terminalBarrier) co_await liveAudioOutput->terminalBarrier(std::string(alreadyActiveText));
            if (liveAudioOutput->sink) liveAudioOutput->sink->receive(LiveAudioOutputEvent::ended(liveAudioOutput->epoch));
        }
    }
    warn(std::string(alreadyActiveText));
}

// Used when the slot was claimed but the phase forbids a start. Unlike failStart it leaves the
// state machine as it is, since the phase belongs to work that came before this request.
asio::awaitable<void> RecordingCoordinator::refuseWithoutSession() {
    // Ended before the first wait: a start that comes meanwhile finds no session.
    Session refused = std::move(*session_);
    session_.reset();
    // The local copy now owns the barriers and destinations, so these waits do not depend on the
    // coordinator's slot, which a new start may fill meanwhile.
    if (refused.videoBarriers.terminal) co_await refused.videoBarriers.terminal(std::string(alreadyActiveText));
    if (refused.audioBarriers.terminal) co_await refused.audioBarriers.terminal(std::string(alreadyActiveText));
    co_await endLiveOutputDestinationIfNeeded(refused);
    co_await endLiveAudioOutputDestinationIfNeeded(refused);
    warn(std::string(alreadyActiveText));
}

// Requests cancellation and drops the handles without waiting for the tasks to end. A refresh
// already under way may therefore still resume, and relies on its own token checks to stop.
asio::awaitable<void> RecordingCoordinator::cancelMonitors() {
    if (!session_) co_return;
    for (auto* task : {&session_->displayMonitorTask, &session_->protectedApplicationMaskTask, &session_->applicationFocusTask}) {
        if (*task) (*task)->cancel();
        task->reset();
    }
    co_return;
}

// Tears down a start that failed at any step: barriers first, then monitors, engine and outputs,
// and last the slot and the announced state. A call whose token is no longer current returns at
// once, so the teardown runs one time.
asio::awaitable<void> RecordingCoordinator::failStart(Uuid token, FailureText failure) {
    if (!isCurrent(token)) co_return;
    // Held across the waits below: the emptied token keeps every other teardown away.
    Session& session = *session_;
    session.token.reset();
    // Taking the whole set empties the pause and resume barriers too, before the first wait below.
    const auto videoTerminal = std::exchange(session.videoBarriers, {}).terminal;
    const auto audioTerminal = std::exchange(session.audioBarriers, {}).terminal;
    // The live window is seen by the meeting; the relay's state by the user alone.
    if (videoTerminal) co_await videoTerminal(failure.liveAudience);
    if (audioTerminal) co_await audioTerminal(failure.message);
    // A start can fail after the engine started and the monitors began (the move to recording
    // refused, a late error); capture must not go on behind a failed state.
    co_await cancelMonitors();
    try {
        // A failure to stop the engine is written to the diagnostics and the teardown goes on;
        // otherwise the pipeline would stay open and the slot would stay taken.
        co_await captureEngine_->stop();
    } catch (const std::exception& error) {
        diagnostics_->captureError(error.what());
    }
    // The pipeline received the live destinations when it was made, so cancelling it covers them.
    // Only a start that failed before that point has to end them directly.
    if (auto pipeline = session.pipeline) {
        co_await pipeline->cancel();
    } else {
        co_await endLiveOutputDestinationIfNeeded(session);
        co_await endLiveAudioOutputDestinationIfNeeded(session);
    }
    // Ends the lifetime of the session reference, so nothing below may use it. The slot is free
    // before the failed state is announced, so a new start made in answer to that event is not
    // refused for this session.
    session_.reset();
    publishCaptureLockStateIfChanged();
    const RecordingState failed = stateMachine_->fail(failure.message);
    diagnostics_->setState(RecordingPhase::failed);
    send(RecordingCoordinatorEvent::StateChanged{failed, failure.liveAudience});
}

// Runs the start as a fixed sequence in which each step needs the results of the earlier ones.
// Steps that wait check the token before going on, and any throw leaves the cleanup to
// startOnActor. Arguments are taken by value because they must outlive the waits.
asio::awaitable<void> RecordingCoordinator::prepareAndStart(RecordingSettings input, RecordingSessionMode mode,
                                                            std::optional<LiveOutputDestination> liveOutput,
                                                            std::optional<LiveAudioOutputDestination> liveAudioOutput,
                                                            Uuid token) {
    // Comes before the preparing phase, so a request without its live outputs fails without first
    // being announced as preparing.
    requireLiveOutputs(input, mode, liveOutput.has_value(), liveAudioOutput.has_value());
    const RecordingState preparing = enterStartPhase(token, RecordingPhase::preparing);
    send(RecordingCoordinatorEvent::StateChanged{preparing});
    co_await requirePermissions(token, input.capturesMicrophone);
    const std::vector<DisplayDescriptor> displays = co_await readStartDisplays(token);
    // From here on the reconciled settings are used in place of the input, so all later steps
    // agree on the same display selections.
    const RecordingSettings session = reconciledSettings(input, displays);
    requireValidSources(session, displays);
    const StartDisplayChoices choices = startDisplayChoices(displays, session);
    const std::optional<SelectedWindowCaptureSnapshot> windowSnapshot =
        co_await readSelectedWindowForStart(session, displays, choices.mainDisplayID);
    const DisplayDescriptor initial = co_await chooseInitialDisplay(token, session, choices, windowSnapshot);
    const Size canvas = resetDiagnosticsForStart(token, session, displays, initial);
    co_await makeSessionPipeline(token, mode, session, canvas, initial, std::move(liveOutput), std::move(liveAudioOutput));
    // The protection mask and the waiting picture are set before the engine starts, so the first
    // frames already meet them.
    co_await showFirstPicture(token, session);
    co_await startCaptureEngine(token, session, canvas, initial);
    // Entered only once the engine runs; if this is refused, capture is already active and the
    // teardown has to stop it.
    const RecordingState recording = enterStartPhase(token, RecordingPhase::recording);
    send(RecordingCoordinatorEvent::ActiveDisplayChanged{initial});
    co_await beginFirstContent(token, session, recording, initial);
    // Started last, when the settings, pipeline, display and first content they read are in place.
    beginDisplayMonitoring();
    beginProtectedApplicationMaskMonitoring();
}

// Moves the state machine and checks the outcome twice: the state returned by the transition and
// the state read again after the diagnostics were set. If either is in another phase, the start
// counts as cancelled and not as failed, so no error text is made up for it.
RecordingState RecordingCoordinator::enterStartPhase(const Uuid& token, RecordingPhase phase) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    auto expectPhase = [&](const RecordingState& state) {
        // The session is checked before the phase, so a stop that ended it is noticed first.
        ensureActiveSession(token);
        if (state.phase != phase) throw CancellationError();
    };
    expectPhase(stateMachine_->transition(phase));
    diagnostics_->setState(phase);
    const RecordingState entered = stateMachine_->state();
    expectPhase(entered);
    return entered;
}

// The permission status is read on the main actor, with a shared copy of the checker that outlives
// the wait.
asio::awaitable<void> RecordingCoordinator::requirePermissions(Uuid token, bool microphone) {
    auto checker = permissionChecker_;
    auto readPermissions = [checker] { return checker->status(); };
    const PermissionSnapshot permissions = co_await MainActor::shared().call(std::move(readPermissions));
    ensureActiveSession(token);
    if (!isGranted(permissions.screenRecording)) throw RecordingCoordinatorError::screenPermissionRequired();
    // Asked for only if the microphone is to be recorded. A live share without recording has it
    // switched off in startOnActor, so it starts without this permission.
    if (microphone && !isGranted(permissions.microphone)) throw RecordingCoordinatorError::microphonePermissionRequired();
}

asio::awaitable<std::vector<DisplayDescriptor>> RecordingCoordinator::readStartDisplays(Uuid token) {
    std::vector<DisplayDescriptor> displays = co_await readDisplays();
    ensureActiveSession(token);
    // Reported as its own failure here, before the settings are matched against an empty list and
    // blamed for it.
    if (displays.empty()) throw RecordingCoordinatorError::noDisplays();
    co_return displays;
}

// Finds the chosen window and refuses the start if it cannot be recorded now; the other modes pass
// through with no snapshot. It makes no token check of its own, since chooseInitialDisplay begins
// with one.
asio::awaitable<std::optional<SelectedWindowCaptureSnapshot>> RecordingCoordinator::readSelectedWindowForStart(
    RecordingSettings session, std::vector<DisplayDescriptor> displays, std::optional<std::uint32_t> mainDisplayID) {
    if (session.sourceMode != Mode::selectedWindow) co_return std::nullopt;
    if (!session.selectedWindow) throw RecordingCoordinatorError::invalidSourceConfiguration("Select a window to record.");
    // The capture records a single window as its application's; the picker no longer offers such
    // a window, but one chosen before may still be stored.
    if (!session.selectedWindow->applicationIdentity.bundleIdentifier) {
        throw RecordingCoordinatorError::invalidSourceConfiguration(std::string(unnamedWindowText));
    }
    const Point pointer = co_await readPointer();
    // The pointer may lie on none of the displays; then no id is passed and the discovery gets
    // only the main display.
    const auto pointerDisplay = DisplayGeometryMapper::display(pointer, displays);
    auto windowSnapshot = co_await applicationDiscovery_->captureWindowSnapshot(
        *session.selectedWindow, pointerDisplay ? std::optional<std::uint32_t>(pointerDisplay->id) : std::nullopt,
        mainDisplayID);
    // A window that is gone and one that is merely hidden get different messages, because the
    // first must be chosen again and the second only restored.
    if (!windowSnapshot) {
        throw RecordingCoordinatorError::invalidSourceConfiguration(
            "The selected window is no longer available. Select it again.");
    }
    if (!windowSnapshot->window.isOnScreen) {
        throw RecordingCoordinatorError::invalidSourceConfiguration(
            "The selected window is not currently visible. Restore it, then try again.");
    }
    co_return windowSnapshot;
}

// Picks the display the session begins on. Each mode narrows the candidates in its own way, and an
// empty outcome ends the start instead of falling back to a display the settings do not permit.
asio::awaitable<DisplayDescriptor> RecordingCoordinator::chooseInitialDisplay(
    Uuid token, RecordingSettings session, StartDisplayChoices choices,
    std::optional<SelectedWindowCaptureSnapshot> windowSnapshot) {
    ensureActiveSession(token);
    const double delay = session.stabilizationDelayMilliseconds / 1000.0;
    // The setting is in milliseconds and the tracker takes seconds: 250 becomes 0.25. Zero or a
    // negative value becomes no delay.
    const auto tracker = std::make_shared<CursorDisplayTracker>(displayProvider_, cursorProvider_, delay > 0 ? delay : 0.0);
    session_->tracker = tracker;
    std::optional<DisplayDescriptor> initial;
    switch (session.sourceMode) {
        case Mode::followMouse:
        case Mode::selectedApplications:
        case Mode::selectedApplicationsAndDisplays: {
            const auto atPointer = co_await tracker->displayAtCursor(std::nullopt);
            // Recording chosen applications alone may begin on any stable display; the two other
            // modes in this group are held to the allowed ones.
            const auto& candidates = session.sourceMode == Mode::selectedApplications ? choices.stable : choices.allowed;
            initial = chooseDisplay(candidates, atPointer ? std::optional<std::uint32_t>(atPointer->id) : std::nullopt);
            break;
        }
        case Mode::fixedDisplay:
            // A fixed display is matched by its persistent identifier, not by its id. If it is not
            // connected, nothing else is taken in its place and the start fails below.
            if (session.fixedDisplaySelection) {
                for (const auto& candidate : choices.stable) {
                    if (candidate.persistentIdentifier == session.fixedDisplaySelection->persistentIdentifier) {
                        initial = candidate;
                        break;
                    }
                }
            } else if (!session.fixedDisplayID) {
                // Applies only if the settings name neither a saved selection nor an id. An id
                // that could not be traced to a selection skips this and ends in the missing
                // display error.
                initial = chooseDisplay(choices.stable, std::nullopt);
            }
            break;
        case Mode::selectedWindow:
            // Prefers the display the window was found on, then the main one, then the first
            // stable one.
            initial = chooseDisplay(choices.stable, windowSnapshot ? windowSnapshot->activeDisplayID : std::nullopt);
            break;
    }
    ensureActiveSession(token);
    if (!initial) throw RecordingCoordinatorError::noInitialDisplay();
    co_return *initial;
}

// Fixes the canvas size from the resolution setting and the first display's pixel size. The same
// value goes to the pipeline and the engine, so both work with one canvas for the session.
Size RecordingCoordinator::resetDiagnosticsForStart(const Uuid& token, const RecordingSettings& session,
                                                    const std::vector<DisplayDescriptor>& displays,
                                                    const DisplayDescriptor& initial) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const Size canvas = canvasSize(session.resolution, initial.pixelSize);
    diagnostics_->reset(canvas, CaptureDiagnosticsConfiguration(session, displays));
    ensureActiveSession(token);
    diagnostics_->setCapturedDisplay(initial, initial.pixelSize, std::nullopt);
    ensureActiveSession(token);
    return canvas;
}

// Gathers what the pipeline needs, makes it and stores it in the session. The token is checked
// after each wait, so a stopped start does not go on to touch a session that is gone.
asio::awaitable<void> RecordingCoordinator::makeSessionPipeline(Uuid token, RecordingSessionMode mode,
                                                                RecordingSettings session, Size canvas,
                                                                DisplayDescriptor initial,
                                                                std::optional<LiveOutputDestination> liveOutput,
                                                                std::optional<LiveAudioOutputDestination> liveAudioOutput) {
    std::optional<std::filesystem::path> temporaryURL;
    // A live share without recording gets no temporary file, and the empty path tells the pipeline
    // so.
    if (recordsToDisk(mode)) {
        auto manager = outputManager_;
        temporaryURL = co_await manager->makeTemporaryRecordingURL();
        ensureActiveSession(token);
    }
    auto watermarkProvider = topDonorWatermarkProvider_;
    const TopDonorWatermark watermark = co_await watermarkProvider->currentWatermark();
    ensureActiveSession(token);

    // The pipeline's callbacks hold the coordinator weakly.
    const std::weak_ptr<RecordingCoordinator> weakSelf = weak_from_this();
    // Both handlers start as null and are set just below, where they can capture the weak
    // reference.
    MediaPipeline::Configuration configuration{
        .temporaryURL = temporaryURL,
        .canvasSize = canvas,
        .settings = session,
        .diagnostics = diagnostics_,
        .liveOutput = sharesLive(mode) ? liveOutput : std::nullopt,
        .liveAudioOutput = sharesLive(mode) ? liveAudioOutput : std::nullopt,
        .topDonorWatermark = watermark,
        .sourceFrameAcceptedHandler = nullptr,
        .fatalErrorHandler = nullptr,
    };
    // Called from the pipeline's side, so the work is sent through call to run on the
    // coordinator's strand, where the session may be touched. The strong reference lasts just for
    // that call.
    configuration.sourceFrameAcceptedHandler = [weakSelf](std::uint64_t generation) -> asio::awaitable<void> {
        if (auto self = weakSelf.lock()) {
            auto commit = [self, generation] { return self->handleSourceFrameAccepted(generation); };
            co_await self->call(std::move(commit));
        }
    };
    configuration.fatalErrorHandler = [weakSelf](std::string message) -> asio::awaitable<void> {
        if (auto self = weakSelf.lock()) {
            auto fail = [self, message = std::move(message)] { return self->handlePipelineFailure(message); };
            co_await self->call(std::move(fail));
        }
    };
    // These three are stored with no wait between them or since the last token check. The mask
    // refresh returns at once if any is absent, so they must be set before showFirstPicture.
    session_->pipeline = MediaPipeline::make(std::move(configuration));
    session_->settings = session;
    session_->activeDisplay = initial;
}

asio::awaitable<void> RecordingCoordinator::showFirstPicture(Uuid token, RecordingSettings session) {
    // The first argument keeps the refresh from asking the engine about its filter, which is not
    // yet running. If the windows cannot be read, the canvas begins fully masked.
    co_await refreshProtectedApplicationMask(false, false);
    ensureActiveSession(token);
    publishCaptureLockStateIfChanged();
    // In these modes it is not yet known whether anything permitted is in front, so the pipeline
    // shows the waiting picture until the first evaluation in beginFirstContent has content to
    // offer.
    if (usesDynamicVisualSelection(session.sourceMode)) {
        auto picture = MediaVisualContentState::waiting(std::string(MediaPipeline::waitingMessage));
        co_await setPipelineVisualState(std::move(picture));
        co_await setActiveContentState(ActiveCaptureContentState::waiting(WaitingReason::permittedContent));
        ensureActiveSession(token);
    }
}

// Connects the engine's four callbacks and starts it. They hold the pipeline, diagnostics and
// coordinator weakly, so an engine that still delivers after a teardown keeps none of them alive.
asio::awaitable<void> RecordingCoordinator::startCaptureEngine(Uuid token, RecordingSettings session, Size canvas,
                                                               DisplayDescriptor initial) {
    const DisplayIdentity initialIdentity(initial.persistentIdentifier, initial.id);
    const std::weak_ptr<RecordingCoordinator> weakSelf = weak_from_this();
    const std::weak_ptr<MediaPipeline> weakPipeline = session_->pipeline;
    const std::weak_ptr<RecordingDiagnostics> weakDiagnostics = diagnostics_;
    // Samples go straight to the pipeline without passing through the coordinator's strand, so a
    // busy coordinator does not hold them up. Once the pipeline is gone they are dropped.
    CapturedSampleHandler sampleHandler = [weakPipeline](CapturedSample sample) -> asio::awaitable<void> {
        if (auto pipeline = weakPipeline.lock()) co_await pipeline->process(std::move(sample));
    };
    CaptureSignalHandler droppedVideoHandler = [weakDiagnostics]() -> asio::awaitable<void> {
        if (auto diagnostics = weakDiagnostics.lock()) diagnostics->dropIngressVideo();
        co_return;
    };
    // Kept apart from the general capture failure below, so the coordinator can answer trouble
    // with the live sound in its own way.
    CaptureMessageHandler liveAudioFailureHandler = [weakSelf](std::string message) -> asio::awaitable<void> {
        if (auto self = weakSelf.lock()) {
            auto fail = [self, message = std::move(message)] { return self->handleLiveAudioFailure(message); };
            co_await self->call(std::move(fail));
        }
    };
    CaptureMessageHandler failureHandler = [weakSelf](std::string message) -> asio::awaitable<void> {
        if (auto self = weakSelf.lock()) {
            auto fail = [self, message = std::move(message)] { return self->handleCaptureFailure(message); };
            co_await self->call(std::move(fail));
        }
    };
    auto engine = captureEngine_;
    co_await engine->start(initialIdentity, canvas, session, std::move(sampleHandler), std::move(droppedVideoHandler),
                           std::move(liveAudioFailureHandler), std::move(failureHandler));
    // The engine may have started while a stop came in; the check ends this start before anything
    // more is read from the engine.
    ensureActiveSession(token);
    const auto bound = co_await engine->currentProtectedProcessIdentifiers();
    // Gives the session the processes the filter excludes from the outset. No throw is needed here
    // if the session has ended, because enterStartPhase checks the token next.
    if (isCurrent(token)) session_->protection.boundProcessIdentifiers = bound;
}

// Every wait before this may have let a stop in; the monitors begin only after it.
asio::awaitable<void> RecordingCoordinator::beginFirstContent(Uuid token, RecordingSettings session,
                                                              RecordingState recording, DisplayDescriptor initial) {
    // The order differs by mode. Whole-display modes set their content first, as it is known
    // already, and then announce the recording. The application and window modes announce it
    // first, since their content comes from an evaluation that follows.
    switch (session.sourceMode) {
        case Mode::followMouse:
        case Mode::fixedDisplay: {
            auto content = ActiveCaptureContentState::capturingDisplay(DisplayIdentity(initial.persistentIdentifier, initial.id));
            co_await setActiveContentState(std::move(content));
            // Setting the content waits, so the token is checked again before the recording state
            // is sent; otherwise a stopped session could still be announced as recording.
            ensureActiveSession(token);
            send(RecordingCoordinatorEvent::StateChanged{recording});
            break;
        }
        case Mode::selectedApplications:
        case Mode::selectedApplicationsAndDisplays:
            send(RecordingCoordinatorEvent::StateChanged{recording});
            // Begins following the focused application here and not with the other monitors,
            // because in these modes it provides the first content.
            co_await beginApplicationFocusMonitoring();
            break;
        case Mode::selectedWindow:
            send(RecordingCoordinatorEvent::StateChanged{recording});
            co_await evaluateSelectedWindow(true, std::nullopt, std::nullopt);
            break;
    }
    ensureActiveSession(token);
}

}  // namespace zentavo::core
