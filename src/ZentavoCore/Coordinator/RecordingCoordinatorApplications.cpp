// Application focus, following the frontmost selected application, and the selected window.
// New content is announced only once it shows: a transition applies its filter, parks the
// content as pending and shows the waiting frame until the pipeline accepts the first frame of
// the new filter generation.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Error.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Policies/CaptureEligibility.h"

#include <exception>

namespace zentavo::core {

namespace {

using Mode = RecordingSettings::SourceMode;

bool sameApplication(const TrackedApplication& a, const TrackedApplication& b) { return a.identity.id() == b.identity.id(); }

bool sameProcess(const std::optional<TrackedApplication>& a, const std::optional<TrackedApplication>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return sameApplication(*a, *b) && a->processIdentifier == b->processIdentifier;
}

std::optional<std::uint32_t> mainDisplayID(const std::vector<DisplayDescriptor>& displays) {
    for (const auto& display : displays) {
        if (display.isMain) return display.id;
    }
    return std::nullopt;
}

// The display of the list with the id whose identifier is a stable hardware one.
std::optional<DisplayDescriptor> stableDisplay(const std::vector<DisplayDescriptor>& displays,
                                               std::optional<std::uint32_t> id) {
    if (!id) return std::nullopt;
    for (const auto& display : displays) {
        if (display.id == *id && DisplayIdentity::isStableHardwareIdentifier(display.persistentIdentifier)) return display;
    }
    return std::nullopt;
}

}  // namespace

// --- shared helpers

asio::awaitable<std::pair<std::vector<DisplayDescriptor>, std::optional<DisplayDescriptor>>>
RecordingCoordinator::readDisplaysAndPointer(DisplayList displays, std::optional<DisplayDescriptor> pointerDisplay) {
    // Not a conditional expression around the co_await: GCC 12 miscompiles that form.
    std::vector<DisplayDescriptor> list;
    if (displays) {
        list = std::move(*displays);
    } else {
        list = co_await readDisplays();
    }
    if (!pointerDisplay) {
        const Point pointer = co_await readPointer();
        pointerDisplay = DisplayGeometryMapper::display(
            pointer, list, activeDisplay_ ? std::optional<std::uint32_t>(activeDisplay_->id) : std::nullopt);
    }
    co_return std::make_pair(std::move(list), std::move(pointerDisplay));
}

CaptureFilterRecipe RecordingCoordinator::windowRecipe(const SelectedWindowReference& reference) {
    CaptureFilterRecipe recipe;
    recipe.target = capture_target::OwnedWindow{
        CaptureApplicationReference{reference.applicationIdentity.bundleIdentifier, reference.processIdentifier},
        reference.windowID};
    recipe.includeRecorderWindows = false;
    return recipe;
}

asio::awaitable<void> RecordingCoordinator::showPrivacyOnce(PrivacyReason reason) {
    if (activeContentState_ == ActiveCaptureContentState::privacyScreen(reason)) co_return;
    ++contentRequestSequence_;
    pendingApplicationContent_.reset();
    co_await activatePrivacy(reason);
}

// --- focus monitoring

asio::awaitable<void> RecordingCoordinator::beginApplicationFocusMonitoring() {
    if (applicationFocusTask_) applicationFocusTask_->cancel();
    if (!sessionToken_) co_return;
    // A stop that arrives during the waits below has already cancelled the monitors; no task
    // may be started for the session it ended.
    const Uuid token = *sessionToken_;
    const auto provider = applicationFocusProvider_;
    if (!provider) co_return;
    auto readFrontmost = [provider] { return provider->currentFrontmostApplication(); };
    auto frontmost = co_await MainActor::shared().call(std::move(readFrontmost));
    co_await updateFrontmostApplication(std::move(frontmost));
    auto subscribe = [provider] { return std::make_shared<AsyncStream<ApplicationFocusEvent>>(provider->events()); };
    const auto stream = co_await MainActor::shared().call(std::move(subscribe));
    if (!isCurrent(token)) co_return;
    const std::weak_ptr<RecordingCoordinator> weakSelf = weak_from_this();
    auto monitor = [weakSelf, stream]() -> asio::awaitable<void> {
        for (;;) {
            auto event = co_await stream->next();
            if (!event) co_return;
            auto self = weakSelf.lock();
            if (!self) co_return;
            auto handle = [self, focus = std::move(*event)] { return self->handleApplicationFocusEvent(focus); };
            co_await self->call(std::move(handle));
        }
    };
    applicationFocusTask_ = Task<void>::spawn(std::move(monitor));
    co_await evaluateFrontmostApplication(true, std::nullopt, std::nullopt);
}

asio::awaitable<void> RecordingCoordinator::handleApplicationFocusEvent(ApplicationFocusEvent event) {
    if (isStopping_ || !settings_ || !usesApplicationSelection(settings_->sourceMode)) co_return;
    const bool windowLocked = captureLockTarget_ && std::holds_alternative<CaptureLockWindowCandidate>(*captureLockTarget_);
    const std::optional<TrackedApplication> recorded = frontmostApplication_;
    auto readReplacement = [this]() -> asio::awaitable<std::optional<TrackedApplication>> {
        const auto provider = applicationFocusProvider_;
        if (!provider) co_return std::nullopt;
        auto read = [provider] { return provider->currentFrontmostApplication(); };
        co_return co_await MainActor::shared().call(std::move(read));
    };
    if (!windowLocked) ++applicationFocusObservationSequence_;
    switch (event.kind) {
        case ApplicationFocusEventKind::activated: {
            const bool changed = !sameProcess(recorded, event.application);
            co_await updateFrontmostApplication(event.application);
            if (!windowLocked) co_await evaluateFrontmostApplication(changed, std::nullopt, std::nullopt);
            break;
        }
        case ApplicationFocusEventKind::launched:
            if (recorded && sameApplication(*recorded, event.application)) co_await updateFrontmostApplication(event.application);
            break;
        case ApplicationFocusEventKind::terminated: {
            if (!recorded || !sameProcess(recorded, event.application)) break;
            const std::uint64_t observation = applicationFocusObservationSequence_;
            auto replacement = co_await readReplacement();
            if (windowLocked) {
                if (!isStopping_ && captureLockTarget_) co_await updateFrontmostApplication(std::move(replacement));
            } else if (applicationFocusObservationSequence_ == observation && !isStopping_) {
                co_await updateFrontmostApplication(std::move(replacement));
                co_await evaluateFrontmostApplication(true, std::nullopt, std::nullopt);
            }
            break;
        }
    }
}

// --- following the frontmost selected application

asio::awaitable<void> RecordingCoordinator::evaluateFrontmostApplication(bool forceFilterUpdate, DisplayList displays,
                                                                         std::optional<DisplayDescriptor> pointerDisplay) {
    if (isStopping_ || !sessionToken_ || !settings_ || !usesApplicationSelection(settings_->sourceMode) ||
        captureLockTarget_) {
        co_return;
    }
    if (!forceFilterUpdate && activeApplicationEvaluationSequence_) co_return;
    const Uuid token = *sessionToken_;
    const RecordingSettings settings = *settings_;
    const std::uint64_t number = ++applicationEvaluationSequence_;
    activeApplicationEvaluationSequence_ = number;
    co_await evaluateFrontmostApplicationSteps(forceFilterUpdate, std::move(displays), std::move(pointerDisplay), token,
                                               settings, number);
    if (activeApplicationEvaluationSequence_ == number) activeApplicationEvaluationSequence_.reset();
}

asio::awaitable<void> RecordingCoordinator::evaluateFrontmostApplicationSteps(bool forceFilterUpdate, DisplayList displays,
                                                                              std::optional<DisplayDescriptor> pointerDisplay,
                                                                              Uuid token, RecordingSettings settings,
                                                                              std::uint64_t number) {
    bool advanced = false;
    if (forceFilterUpdate || !pendingApplicationContent_) {
        ++contentRequestSequence_;
        advanced = true;
    }
    std::uint64_t request = contentRequestSequence_;
    auto current = [&] {
        return isCurrent(token) && contentRequestSequence_ == request && activeApplicationEvaluationSequence_ == number;
    };

    if (const auto provider = applicationFocusProvider_) {
        const std::uint64_t observation = applicationFocusObservationSequence_;
        auto read = [provider] { return provider->currentFrontmostApplication(); };
        auto frontmost = co_await MainActor::shared().call(std::move(read));
        if (!current() || applicationFocusObservationSequence_ != observation) co_return;
        if (!sameProcess(frontmost, frontmostApplication_)) {
            if (!advanced) request = ++contentRequestSequence_;
            pendingApplicationContent_.reset();
            co_await updateFrontmostApplication(std::move(frontmost));
            if (!current() || applicationFocusObservationSequence_ != observation) co_return;
        }
    }
    const std::optional<TrackedApplication> frontmost = frontmostApplication_;
    if (!frontmost) {
        diagnostics_->setCaptureEligibility(std::nullopt);
        co_await applyExcludedApplicationBehavior(PrivacyReason::excludedApplication, false);
        co_return;
    }
    std::optional<PersistedApplicationSelection> selection;
    for (const auto& candidate : settings.applicationSelections) {
        if (candidate.isSelected && candidate.identity.id() == frontmost->identity.id()) {
            selection = candidate;
            break;
        }
    }
    const bool withDisplays = settings.sourceMode == Mode::selectedApplicationsAndDisplays;
    if (!selection) {
        co_await applyExcludedApplicationBehavior(PrivacyReason::excludedApplication, false);
        if (!withDisplays) {
            diagnostics_->setCaptureEligibility(CaptureEligibility(false, true, true));
            co_return;
        }
    }
    auto [list, pointer] = co_await readDisplaysAndPointer(std::move(displays), std::move(pointerDisplay));
    const bool pointerExcluded = !selection && withDisplays && pointer && !isDisplayAllowed(*pointer, settings);

    std::optional<ApplicationCaptureSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        const ApplicationIdentity identity = selection ? selection->identity : frontmost->identity;
        const std::optional<std::int32_t> preferred =
            frontmost->processIdentifier ? frontmost->processIdentifier
                                         : (selection ? selection->lastKnownProcessIdentifier : std::nullopt);
        auto discovery = applicationDiscovery_;
        snapshot = co_await discovery->captureSnapshot(identity, preferred,
                                                       pointer ? std::optional<std::uint32_t>(pointer->id) : std::nullopt,
                                                       mainDisplayID(list));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (sessionToken_ != token || contentRequestSequence_ != request || activeApplicationEvaluationSequence_ != number) {
            co_return;
        }
        diagnostics_->setCaptureEligibility(std::nullopt);
        if (pointerExcluded) {
            co_await activatePrivacy(PrivacyReason::excludedApplicationAndDisplay);
        } else if (selection) {
            co_await activateWaiting(WaitingReason::selectedApplication);
        }
        warn("Could not refresh selected-application windows: " + errorMessage(failure));
        co_return;
    }
    if (!current()) co_return;
    if (!snapshot) {
        diagnostics_->setCaptureEligibility(std::nullopt);
        if (pointerExcluded) {
            co_await activatePrivacy(PrivacyReason::excludedApplicationAndDisplay);
        } else if (selection) {
            co_await activateWaiting(WaitingReason::selectedApplication);
        }
        co_return;
    }
    co_await updateFrontmostApplication(snapshot->application);
    const auto display = list.empty() ? std::nullopt : stableDisplay(list, snapshot->activeDisplayID);
    const bool displayAllowed = !withDisplays || (display && isDisplayAllowed(*display, settings));
    const CaptureEligibility eligibility(selection.has_value(), displayAllowed, !snapshot->visibleWindows.empty());
    diagnostics_->setCaptureEligibility(eligibility);
    switch (eligibility.outcome) {
        case CaptureEligibilityOutcome::captureApplication:
            if (!display) {
                co_await activateWaiting(WaitingReason::selectedDisplay);
            } else {
                co_await transitionToApplication(*snapshot, *display, settings, request, forceFilterUpdate);
            }
            break;
        case CaptureEligibilityOutcome::excludedDisplay:
            co_await applyExcludedDisplayBehavior(PrivacyReason::excludedDisplay, false);
            break;
        case CaptureEligibilityOutcome::excludedApplication:
            co_await applyExcludedApplicationBehavior(PrivacyReason::excludedApplication, false);
            break;
        case CaptureEligibilityOutcome::excludedApplicationAndDisplay:
            co_await setCapturedApplication(std::nullopt);
            co_await activatePrivacy(PrivacyReason::excludedApplicationAndDisplay);
            break;
        case CaptureEligibilityOutcome::noVisibleWindows:
            co_await setCapturedApplication(std::nullopt);
            co_await activatePrivacy(PrivacyReason::selectedApplicationHasNoVisibleWindows);
            break;
    }
}

asio::awaitable<void> RecordingCoordinator::transitionToApplication(ApplicationCaptureSnapshot snapshot,
                                                                    DisplayDescriptor display, RecordingSettings settings,
                                                                    std::uint64_t requestSequence, bool forceFilterUpdate) {
    const TrackedApplication application = snapshot.application;
    const CaptureApplicationReference reference{application.identity.bundleIdentifier, application.processIdentifier};
    CaptureFilterRecipe recipe;
    if (settings.applicationCaptureScope == ApplicationCaptureScope::frontmostWindowOnly) {
        if (!snapshot.frontmostWindowID) {
            co_await activatePrivacy(PrivacyReason::selectedApplicationHasNoVisibleWindows);
            co_return;
        }
        recipe.target = capture_target::ApplicationWindows{display.id, reference, {*snapshot.frontmostWindowID}};
    } else {
        recipe.target = capture_target::Applications{display.id, {reference}};
    }
    const DisplayIdentity displayIdentity(display.persistentIdentifier, display.id);
    recipe.includeRecorderWindows = false;
    recipe.expectedDisplayIdentity = displayIdentity;
    const auto desired = ActiveCaptureContentState::capturingApplication(application.identity, displayIdentity);
    const auto candidate = makeCaptureLockCandidate(snapshot);

    if (!forceFilterUpdate && lastAppliedFilterRecipe_ == recipe) {
        if (activeContentState_ == desired) {
            lastAcceptedCaptureLockWindowCandidate_ = candidate;
            co_return;
        }
        if (pendingApplicationContent_ && pendingApplicationContent_->state == desired) co_return;
    }
    co_await activateWaiting(WaitingReason::permittedContent);
    auto engine = captureEngine_;
    const CaptureFilterTransitionResult result = co_await engine->updateCaptureFilter(recipe);
    recordFilterTransitionResult(result);
    if (contentRequestSequence_ != requestSequence || !sessionToken_ || isStopping_) co_return;
    if (const auto* applied = std::get_if<TransitionApplied<AppliedCaptureFilter>>(&result)) {
        // Named first: GCC 12 destroys an aggregate built inside a co_await statement twice.
        PendingApplicationContent pending{applied->output.generation, requestSequence, application, desired, candidate};
        const Size capturedSize = display.pixelSize;
        co_await awaitFirstFrameOf(recipe, display, capturedSize, std::move(pending));
    } else if (const auto* failed = std::get_if<TransitionFailed>(&result)) {
        const std::string message = failed->message;
        co_await activatePrivacy(PrivacyReason::selectedApplicationHasNoVisibleWindows);
        warn("Could not switch selected application: " + message);
    }
}

// --- the selected window

asio::awaitable<void> RecordingCoordinator::evaluateSelectedWindow(bool forceFilterUpdate, DisplayList displays,
                                                                   std::optional<DisplayDescriptor> pointerDisplay) {
    if (isStopping_ || !sessionToken_) co_return;
    const Uuid token = *sessionToken_;
    if (!settings_ || settings_->sourceMode != Mode::selectedWindow || !settings_->selectedWindow) co_return;
    const SelectedWindowReference reference = *settings_->selectedWindow;
    if (selectedWindowBecameUnavailable_) {
        if (activeContentState_ == ActiveCaptureContentState::privacyScreen(PrivacyReason::selectedWindowUnavailable)) {
            co_return;
        }
        ++contentRequestSequence_;
        co_await activatePrivacy(PrivacyReason::selectedWindowUnavailable);
        co_return;
    }
    auto [list, pointer] = co_await readDisplaysAndPointer(std::move(displays), std::move(pointerDisplay));
    std::optional<SelectedWindowCaptureSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        auto discovery = applicationDiscovery_;
        snapshot = co_await discovery->captureWindowSnapshot(
            reference, pointer ? std::optional<std::uint32_t>(pointer->id) : std::nullopt, mainDisplayID(list));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isCurrent(token)) co_return;
        diagnostics_->setCaptureEligibility(std::nullopt);
        if (activeContentState_ == ActiveCaptureContentState::waiting(WaitingReason::selectedWindow)) co_return;
        ++contentRequestSequence_;
        co_await activateWaiting(WaitingReason::selectedWindow);
        warn("Could not refresh the selected window: " + errorMessage(failure));
        co_return;
    }
    if (!isCurrent(token)) co_return;
    if (!snapshot) {
        selectedWindowBecameUnavailable_ = true;
        ++contentRequestSequence_;
        diagnostics_->setCaptureEligibility(CaptureEligibility(true, true, false));
        co_await activatePrivacy(PrivacyReason::selectedWindowUnavailable);
        warn("The selected window closed or became unavailable. Stop and select a window again.");
        co_return;
    }
    if (!snapshot->window.isOnScreen) {
        diagnostics_->setCaptureEligibility(CaptureEligibility(true, true, false));
        if (activeContentState_ == ActiveCaptureContentState::privacyScreen(PrivacyReason::selectedWindowNotVisible)) {
            co_return;
        }
        ++contentRequestSequence_;
        co_await activatePrivacy(PrivacyReason::selectedWindowNotVisible);
        co_return;
    }
    const auto display = list.empty() ? std::nullopt : stableDisplay(list, snapshot->activeDisplayID);
    if (display) {
        diagnostics_->setCaptureEligibility(CaptureEligibility(true, true, true));
        co_await transitionToSelectedWindow(*snapshot, reference, *display, forceFilterUpdate);
        co_return;
    }
    diagnostics_->setCaptureEligibility(std::nullopt);
    if (activeContentState_ == ActiveCaptureContentState::waiting(WaitingReason::selectedDisplay)) co_return;
    ++contentRequestSequence_;
    co_await activateWaiting(WaitingReason::selectedDisplay);
}

asio::awaitable<void> RecordingCoordinator::transitionToSelectedWindow(SelectedWindowCaptureSnapshot snapshot,
                                                                       SelectedWindowReference reference,
                                                                       DisplayDescriptor display, bool forceFilterUpdate) {
    const CaptureFilterRecipe recipe = windowRecipe(reference);
    const auto desired =
        ActiveCaptureContentState::capturingApplication(snapshot.application.identity, display.identity());
    if (!forceFilterUpdate && lastAppliedFilterRecipe_ == recipe) {
        if (activeContentState_ == desired) co_return;
        if (pendingApplicationContent_ && pendingApplicationContent_->state == desired) co_return;
    }
    const std::uint64_t request = ++contentRequestSequence_;
    co_await activateWaiting(WaitingReason::permittedContent);
    auto engine = captureEngine_;
    const CaptureFilterTransitionResult result = co_await engine->updateCaptureFilter(recipe);
    recordFilterTransitionResult(result);
    if (contentRequestSequence_ != request || !sessionToken_ || isStopping_) co_return;
    if (const auto* applied = std::get_if<TransitionApplied<AppliedCaptureFilter>>(&result)) {
        // Named first: GCC 12 destroys an aggregate built inside a co_await statement twice.
        PendingApplicationContent pending{applied->output.generation, request, snapshot.application, desired, std::nullopt};
        const Size capturedSize = snapshot.window.frame.size;
        co_await awaitFirstFrameOf(recipe, display, capturedSize, std::move(pending));
    } else if (const auto* failed = std::get_if<TransitionFailed>(&result)) {
        const std::string message = failed->message;
        selectedWindowBecameUnavailable_ = true;
        co_await activatePrivacy(PrivacyReason::selectedWindowUnavailable);
        warn("Could not capture the selected window: " + message);
    }
}

}  // namespace zentavo::core
