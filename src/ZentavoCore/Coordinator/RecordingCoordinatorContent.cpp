// What the output shows: the excluded-content policies, the privacy and waiting frames, and the
// three announced values (frontmost application, captured application, content state). None of
// these checks the session; callers check it before and after.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Time/HostClock.h"

namespace zentavo::core {

asio::awaitable<void> RecordingCoordinator::setPipelineVisualState(MediaVisualContentState state) {
    if (auto pipeline = pipeline_) {
        co_await pipeline->setVisualContentState(std::move(state), HostClock::now());
    }
}

asio::awaitable<void> RecordingCoordinator::holdLastFrame() {
    auto picture = MediaVisualContentState::holdLastFrame();
    co_await setPipelineVisualState(std::move(picture));
}

asio::awaitable<void> RecordingCoordinator::applyExcludedApplicationBehavior(PrivacyReason reason, bool advanceSequence) {
    if (advanceSequence) ++contentRequestSequence_;
    pendingApplicationContent_.reset();
    if (!settings_) co_return;
    switch (settings_->excludedApplicationBehavior) {
        case ExcludedApplicationBehavior::privacyScreen:
            co_await setCapturedApplication(std::nullopt);
            co_await activatePrivacy(reason);
            break;
        case ExcludedApplicationBehavior::keepLastSelectedApplication:
            if (auto pipeline = pipeline_) co_await pipeline->setExcludedContentAudioActive(true);
            co_await setActiveContentState(ActiveCaptureContentState::holdingLastPermittedContent(reason));
            break;
        case ExcludedApplicationBehavior::pauseVideo:
            co_await holdLastFrame();
            co_await setActiveContentState(ActiveCaptureContentState::videoPaused(reason));
            break;
    }
}

asio::awaitable<void> RecordingCoordinator::applyExcludedDisplayBehavior(PrivacyReason reason, bool advanceSequence) {
    if (advanceSequence) ++contentRequestSequence_;
    pendingApplicationContent_.reset();
    if (!settings_) co_return;
    switch (settings_->excludedDisplayBehavior) {
        case ExcludedDisplayBehavior::keepLastAllowedDisplay:
            if (auto pipeline = pipeline_) {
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

asio::awaitable<void> RecordingCoordinator::showSubstitute(std::string message, ActiveCaptureContentState state) {
    pendingApplicationContent_.reset();
    if (settings_ && usesDynamicVisualSelection(settings_->sourceMode)) {
        co_await setCapturedApplication(std::nullopt);
    }
    auto picture = MediaVisualContentState::privacy(std::move(message));
    co_await setPipelineVisualState(std::move(picture));
    co_await setActiveContentState(std::move(state));
}

asio::awaitable<void> RecordingCoordinator::activatePrivacy(PrivacyReason reason) {
    co_await showSubstitute(std::string(videoMessage(reason)), ActiveCaptureContentState::privacyScreen(reason));
}

asio::awaitable<void> RecordingCoordinator::activateWaiting(WaitingReason reason) {
    co_await showSubstitute(std::string(videoMessage(reason)), ActiveCaptureContentState::waiting(reason));
}

asio::awaitable<void> RecordingCoordinator::updateFrontmostApplication(std::optional<TrackedApplication> application) {
    if (application == frontmostApplication_) co_return;
    const bool isNewActivation = [&] {
        if (application.has_value() != frontmostApplication_.has_value()) return true;
        if (!application) return false;
        return application->identity.id() != frontmostApplication_->identity.id() ||
               application->processIdentifier != frontmostApplication_->processIdentifier;
    }();
    frontmostApplication_ = application;
    const std::optional<RationalTime> activatedAt =
        isNewActivation && application ? std::optional<RationalTime>(HostClock::now()) : std::nullopt;
    diagnostics_->setFrontmostApplication(application, activatedAt, HostClock::systemUptime());
    send(RecordingCoordinatorEvent::FrontmostApplicationChanged{std::move(application)});
}

asio::awaitable<void> RecordingCoordinator::setCapturedApplication(std::optional<TrackedApplication> application) {
    if (application == capturedApplication_) co_return;
    capturedApplication_ = application;
    const std::optional<std::uint32_t> displayID =
        application && activeDisplay_ ? std::optional<std::uint32_t>(activeDisplay_->id) : std::nullopt;
    diagnostics_->setCapturedApplication(application, displayID);
    send(RecordingCoordinatorEvent::CapturedApplicationChanged{std::move(application)});
}

asio::awaitable<void> RecordingCoordinator::setActiveContentState(ActiveCaptureContentState state) {
    if (activeContentState_ == state) co_return;
    activeContentState_ = state;
    diagnostics_->setActiveCaptureContentState(state);
    send(RecordingCoordinatorEvent::ActiveContentChanged{std::move(state)});
}

asio::awaitable<void> RecordingCoordinator::awaitFirstFrameOf(CaptureFilterRecipe recipe, DisplayDescriptor display,
                                                              Size capturedSize, PendingApplicationContent pending) {
    lastAppliedFilterRecipe_ = std::move(recipe);
    activeDisplay_ = display;
    diagnostics_->setCapturedDisplay(display, capturedSize, HostClock::now());
    const std::uint64_t generation = pending.generation;
    pendingApplicationContent_ = std::move(pending);
    if (auto pipeline = pipeline_) {
        auto awaiting = MediaVisualContentState::awaitingSource(generation, std::string(MediaPipeline::waitingMessage));
        co_await pipeline->setVisualContentState(std::move(awaiting), HostClock::now());
    }
    send(RecordingCoordinatorEvent::ActiveDisplayChanged{display});
}

}  // namespace zentavo::core
