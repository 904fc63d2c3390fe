// What the output shows: the excluded-content policies, the privacy and waiting frames, and the
// three announced values (frontmost application, captured application, content state). None of
// these checks which session runs (callers check it before and after); with none they do nothing.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Time/HostClock.h"

namespace zentavo::core {

// Does nothing without a session or a pipeline. The pipeline pointer is taken once, before the
// await, so the call does not read session_ again after it has been suspended.
asio::awaitable<void> RecordingCoordinator::setPipelineVisualState(MediaVisualContentState state) {
    if (auto pipeline = session_ ? session_->pipeline : nullptr) {
        co_await pipeline->setVisualContentState(std::move(state), HostClock::now());
    }
}

asio::awaitable<void> RecordingCoordinator::holdLastFrame() {
    auto picture = MediaVisualContentState::holdLastFrame();
    co_await setPipelineVisualState(std::move(picture));
}

// Raising contentRequestSequence is how filter work already under way is made stale:
// applyFilterAwaitingFirstFrame compares it with its own number when the engine answers. A request
// made at 7 finds 8 after one call here and stores nothing. With advanceSequence false, that
// request stays valid.
asio::awaitable<void> RecordingCoordinator::applyExcludedApplicationBehavior(PrivacyReason reason, bool advanceSequence) {
    if (!session_) co_return;
    if (advanceSequence) ++session_->content.contentRequestSequence;
    // Dropped even when there are no settings to pick a behavior from, so content still waiting is
    // forgotten on both paths.
    session_->content.pendingApplicationContent.reset();
    if (!session_->settings) co_return;
    switch (session_->settings->excludedApplicationBehavior) {
        case ExcludedApplicationBehavior::privacyScreen:
            // Cleared here for every source mode. showSubstitute, reached through activatePrivacy,
            // clears it just for the modes with dynamic selection, and its repeated call then
            // finds nothing to change.
            co_await setCapturedApplication(std::nullopt);
            co_await activatePrivacy(reason);
            break;
        case ExcludedApplicationBehavior::keepLastSelectedApplication:
            // The picture is not touched in this case; the pipeline is told about the audio, and
            // the announced state carries the reason.
            if (auto pipeline = session_->pipeline) co_await pipeline->setExcludedContentAudioActive(true);
            co_await setActiveContentState(ActiveCaptureContentState::holdingLastPermittedContent(reason));
            break;
        case ExcludedApplicationBehavior::pauseVideo:
            // The picture is frozen before the state is announced, so listeners do not hear of
            // paused video while the pipeline still has its earlier instruction.
            co_await holdLastFrame();
            co_await setActiveContentState(ActiveCaptureContentState::videoPaused(reason));
            break;
    }
}

// Mirrors the application variant, including the sequence rule, but reads excludedDisplayBehavior.
// Its privacy case leaves the captured application to showSubstitute, which clears it for dynamic
// selection modes.
asio::awaitable<void> RecordingCoordinator::applyExcludedDisplayBehavior(PrivacyReason reason, bool advanceSequence) {
    if (!session_) co_return;
    if (advanceSequence) ++session_->content.contentRequestSequence;
    session_->content.pendingApplicationContent.reset();
    if (!session_->settings) co_return;
    switch (session_->settings->excludedDisplayBehavior) {
        case ExcludedDisplayBehavior::keepLastAllowedDisplay:
            if (auto pipeline = session_->pipeline) {
                // A disconnected display has no more pictures to give, so the last frame is held
                // explicitly. For other reasons only the audio flag is set. Without a pipeline
                // both are skipped and the state is still announced.
                if (reason == PrivacyReason::selectedDisplayDisconnected) {
                    co_await holdLastFrame();
                } else {
                    co_await pipeline->setExcludedContentAudioActive(true);
                }
            }
            co_await setActiveContentState(ActiveCaptureContentState::holdingLastPermittedContent(reason));
            break;
        case ExcludedDisplayBehavior::privacyScreen:
            co_await activatePrivacy(reason);
            break;
        case ExcludedDisplayBehavior::pauseVideo:
            co_await holdLastFrame();
            co_await setActiveContentState(ActiveCaptureContentState::videoPaused(reason));
            break;
    }
}

// Common path for privacy and waiting: forget pending content, clear the captured application
// where the mode selects dynamically, change the picture, then announce the state. The awaits may
// outlast the session, so nothing here reads session_ after the first of them; each callee tests
// it again.
asio::awaitable<void> RecordingCoordinator::showSubstitute(MediaVisualContentState picture, ActiveCaptureContentState state) {
    if (!session_) co_return;
    session_->content.pendingApplicationContent.reset();
    if (session_->settings && usesDynamicVisualSelection(session_->settings->sourceMode)) {
        co_await setCapturedApplication(std::nullopt);
    }
    co_await setPipelineVisualState(std::move(picture));
    co_await setActiveContentState(std::move(state));
}

asio::awaitable<void> RecordingCoordinator::activatePrivacy(PrivacyReason reason) {
    co_await showSubstitute(MediaVisualContentState::privacy(std::string(videoMessage(reason))),
                            ActiveCaptureContentState::privacyScreen(reason));
}

asio::awaitable<void> RecordingCoordinator::activateWaiting(WaitingReason reason) {
    // The frame shown while new content is applied waits for its first frame and stands in for
    // nothing captured; a wait for the chosen content is what the session shows in its place.
    std::string message(videoMessage(reason));
    auto picture = reason == WaitingReason::permittedContent ? MediaVisualContentState::waiting(std::move(message))
                                                             : MediaVisualContentState::privacy(std::move(message));
    // The announced state is waiting whichever picture was chosen above, so a privacy picture does
    // not imply a privacyScreen state.
    co_await showSubstitute(std::move(picture), ActiveCaptureContentState::waiting(reason));
}

// Any difference from the stored value is published, but only a new activation gets a time. If the
// identity and process stay the same and something else differs, activatedAt is empty.
asio::awaitable<void> RecordingCoordinator::updateFrontmostApplication(std::optional<TrackedApplication> application) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!session_) co_return;
    if (application == session_->content.frontmostApplication) co_return;
    const bool isNewActivation = [&] {
        // An application appearing or disappearing counts as a change of activation, and this test
        // also makes the dereferences below valid. On disappearance activatedAt still stays empty,
        // because it needs an application as well.
        if (application.has_value() != session_->content.frontmostApplication.has_value()) return true;
        if (!application) return false;
        return application->identity.id() != session_->content.frontmostApplication->identity.id() ||
               application->processIdentifier != session_->content.frontmostApplication->processIdentifier;
    }();
    session_->content.frontmostApplication = application;
    const std::optional<RationalTime> activatedAt =
        isNewActivation && application ? std::optional<RationalTime>(HostClock::now()) : std::nullopt;
    diagnostics_->setFrontmostApplication(application, activatedAt, HostClock::systemUptime());
    send(RecordingCoordinatorEvent::FrontmostApplicationChanged{std::move(application)});
}

// Publishes changes only, so callers may repeat it freely. The display number goes to diagnostics
// when both an application and an active display exist; clearing the application clears the number
// too.
asio::awaitable<void> RecordingCoordinator::setCapturedApplication(std::optional<TrackedApplication> application) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!session_) co_return;
    if (application == session_->content.capturedApplication) co_return;
    session_->content.capturedApplication = application;
    const std::optional<std::uint32_t> displayID =
        application && session_->activeDisplay ? std::optional<std::uint32_t>(session_->activeDisplay->id) : std::nullopt;
    diagnostics_->setCapturedApplication(application, displayID);
    send(RecordingCoordinatorEvent::CapturedApplicationChanged{std::move(application)});
}

asio::awaitable<void> RecordingCoordinator::setActiveContentState(ActiveCaptureContentState state) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!session_) co_return;
    // The display poll sets the same state again and again; this test turns the repeats into a
    // single event.
    if (session_->content.activeContentState == state) co_return;
    session_->content.activeContentState = state;
    diagnostics_->setActiveCaptureContentState(state);
    send(RecordingCoordinatorEvent::ActiveContentChanged{std::move(state)});
}

// Needs a running session on entry, because content is written before the first check. A returned
// string is the engine's failure message. An empty result covers success, a superseded request and
// a transition that was neither applied nor failed, so callers cannot read it as success.
asio::awaitable<std::optional<std::string>> RecordingCoordinator::applyFilterAwaitingFirstFrame(
    Uuid token, CaptureFilterRecipe recipe, DisplayDescriptor display, Size capturedSize, PendingApplicationContent pending,
    std::optional<SelectedWindowReference> heldWindow) {
    // Tagged with the request number so that an older call cannot clear a newer one's marker. If
    // request 5 returns after request 6 has stored its own, 5 does not match 6 and the marker
    // stays.
    session_->content.filterBeingApplied =
        RecordingCoordinatorSession::ContentTracking::FilterRequest{recipe, pending.state, pending.requestSequence};
    // Shown before the engine is asked, so the old picture is not left up during the change. This
    // also resets pendingApplicationContent, which is why the new value is stored only further
    // down.
    co_await activateWaiting(WaitingReason::permittedContent);
    auto engine = captureEngine_;
    const CaptureFilterTransitionResult result = co_await engine->updateCaptureFilter(recipe);
    recordFilterTransitionResult(result);
    if (!isCurrent(token)) co_return std::nullopt;
    if (session_->content.filterBeingApplied && session_->content.filterBeingApplied->requestSequence == pending.requestSequence) {
        session_->content.filterBeingApplied.reset();
    }
    if (session_->content.contentRequestSequence != pending.requestSequence) co_return std::nullopt;
    // The window lock may have been released or moved while the engine worked; the result is then
    // no longer wanted.
    if (heldWindow && !holdsWindowLock(*heldWindow)) co_return std::nullopt;
    if (const auto* failed = std::get_if<TransitionFailed>(&result)) co_return failed->message;
    const auto* applied = std::get_if<TransitionApplied<AppliedCaptureFilter>>(&result);
    if (applied == nullptr) co_return std::nullopt;
    pending.generation = applied->output.generation;
    session_->content.lastAppliedFilterRecipe = std::move(recipe);
    session_->activeDisplay = display;
    diagnostics_->setCapturedDisplay(display, capturedSize, HostClock::now());
    // Read before pending is moved from. The record is stored ahead of the pipeline call, so it is
    // in place by the time the pipeline is told to await that generation.
    const std::uint64_t generation = pending.generation;
    session_->content.pendingApplicationContent = std::move(pending);
    if (auto pipeline = session_->pipeline) {
        auto awaiting = MediaVisualContentState::awaitingSource(generation, std::string(MediaPipeline::waitingMessage));
        co_await pipeline->setVisualContentState(std::move(awaiting), HostClock::now());
    }
    send(RecordingCoordinatorEvent::ActiveDisplayChanged{display});
    co_return std::nullopt;
}

}  // namespace zentavo::core
