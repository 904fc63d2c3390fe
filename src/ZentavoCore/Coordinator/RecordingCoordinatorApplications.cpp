// Application focus, following the frontmost selected application, and the selected window.
// New content is announced only once it shows: a transition applies its filter, parks the
// content as pending and shows the waiting frame until the pipeline accepts the first frame of
// the new filter generation.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Error.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Policies/CaptureEligibility.h"

#include <exception>

namespace zentavo::core {

namespace {

using Mode = RecordingSettings::SourceMode;

// Compares identity only, so two processes of one application count as the same. Use sameProcess
// where a relaunch or a second instance matters.
bool sameApplication(const TrackedApplication& a, const TrackedApplication& b) { return a.identity.id() == b.identity.id(); }

// Two empty values are the same process, and one empty value differs from any application. With
// identity A, process 400 against process 512 gives false, although sameApplication gives true, so
// a relaunched application is seen as a change.
bool sameProcess(const std::optional<TrackedApplication>& a, const std::optional<TrackedApplication>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return sameApplication(*a, *b) && a->processIdentifier == b->processIdentifier;
}

// Gives the first display marked as main, or nothing when the list is empty or marks none. The
// snapshot lookups receive it beside the pointer's display.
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
        // A display whose id matches but whose identifier is not a stable hardware one is passed
        // over, so callers treat it just like a display that is not connected.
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
    // A list handed in by the caller is used as it stands, so an evaluation can work from the
    // displays its caller has already read instead of reading them again.
    if (displays) {
        list = std::move(*displays);
    } else {
        list = co_await readDisplays();
    }
    if (!pointerDisplay) {
        const Point pointer = co_await readPointer();
        // The active display's id goes along with the pointer position. The session is tested
        // here, after the waits, because it may have ended during them, and then no id is passed.
        pointerDisplay = DisplayGeometryMapper::display(
            pointer, list,
            session_ && session_->activeDisplay ? std::optional<std::uint32_t>(session_->activeDisplay->id) : std::nullopt);
    }
    co_return std::make_pair(std::move(list), std::move(pointerDisplay));
}

// The target names the process and the window but no display, and no expected display identity is
// set. The recipe therefore stays equal when the window moves to another display; only the desired
// content state, which carries the display identity, tells the two apart.
CaptureFilterRecipe RecordingCoordinator::windowRecipe(const SelectedWindowReference& reference) {
    CaptureFilterRecipe recipe;
    recipe.target = capture_target::OwnedWindow{
        CaptureApplicationReference{reference.applicationIdentity.bundleIdentifier, reference.processIdentifier},
        reference.windowID};
    recipe.includeRecorderWindows = false;
    return recipe;
}

asio::awaitable<void> RecordingCoordinator::showPrivacyOnce(PrivacyReason reason) {
    if (!session_) co_return;
    // Repeated evaluations reach the same verdict again and again. Leaving here keeps them from
    // advancing the request sequence and showing the same frame anew each time.
    if (session_->content.activeContentState == ActiveCaptureContentState::privacyScreen(reason)) co_return;
    // The new number comes before the wait, so an application evaluation still under way fails its
    // current() test and cannot put content over the privacy frame. Parked content is dropped for
    // the same reason.
    ++session_->content.contentRequestSequence;
    session_->content.pendingApplicationContent.reset();
    co_await activatePrivacy(reason);
}

// --- focus monitoring

asio::awaitable<void> RecordingCoordinator::beginApplicationFocusMonitoring() {
    const auto live = liveToken();
    if (!live) co_return;
    // Beginning again replaces the previous monitor, so two tasks do not both deliver focus events
    // to one session.
    if (session_->applicationFocusTask) session_->applicationFocusTask->cancel();
    // A stop that arrives during the waits below has already cancelled the monitors; no task
    // may be started for the session it ended.
    const Uuid token = *live;
    const auto provider = applicationFocusProvider_;
    if (!provider) co_return;
    auto readFrontmost = [provider] { return provider->currentFrontmostApplication(); };
    // The focus provider is called on the main actor throughout this file. The lambda holds its
    // own shared pointer to it, so the provider outlives the hop there and back.
    auto frontmost = co_await MainActor::shared().call(std::move(readFrontmost));
    co_await updateFrontmostApplication(std::move(frontmost));
    auto subscribe = [provider] { return std::make_shared<AsyncStream<ApplicationFocusEvent>>(provider->events()); };
    const auto stream = co_await MainActor::shared().call(std::move(subscribe));
    // This test must stay between the last wait and the spawn. Without it, a stop that ran in the
    // meantime would be followed by a monitor that nobody cancels, or session_ would be read while
    // empty.
    if (!isCurrent(token)) co_return;
    const std::weak_ptr<RecordingCoordinator> weakSelf = weak_from_this();
    auto monitor = [weakSelf, stream]() -> asio::awaitable<void> {
        for (;;) {
            auto event = co_await stream->next();
            if (!event) co_return;
            // The coordinator is held strongly only while one event is handled. Between events the
            // task has just a weak pointer, so waiting on the stream does not keep the coordinator
            // alive, and the loop ends at the next event once it is gone.
            auto self = weakSelf.lock();
            if (!self) co_return;
            auto handle = [self, focus = std::move(*event)] { return self->handleApplicationFocusEvent(focus); };
            // Waiting for the handler before asking for the next event makes this monitor deliver
            // events one at a time and in stream order, on the coordinator's strand.
            co_await self->call(std::move(handle));
        }
    };
    session_->applicationFocusTask = Task<void>::spawn(std::move(monitor));
    // Forced, so the session gets its first application content without waiting for an event. In
    // the application modes the evaluation reads the frontmost application again, which catches a
    // switch made between the first read and the subscription. In other source modes it returns at
    // once.
    co_await evaluateFrontmostApplication(true, std::nullopt, std::nullopt);
}

asio::awaitable<void> RecordingCoordinator::handleApplicationFocusEvent(ApplicationFocusEvent event) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const auto live = liveToken();
    if (!live || !session_->settings || !usesApplicationSelection(session_->settings->sourceMode)) co_return;
    const Uuid token = *live;
    // A locked window keeps its content whatever gains focus. Events then still update the
    // recorded frontmost application, but they start no evaluation.
    const bool windowLocked = session_->content.captureLockTarget && std::holds_alternative<CaptureLockWindowCandidate>(*session_->content.captureLockTarget);
    // Copied before any wait, so the comparisons below are made against what was recorded when the
    // event arrived, not against a value changed while the handler was suspended.
    const std::optional<TrackedApplication> recorded = session_->content.frontmostApplication;
    auto readReplacement = [this]() -> asio::awaitable<std::optional<TrackedApplication>> {
        const auto provider = applicationFocusProvider_;
        if (!provider) co_return std::nullopt;
        auto read = [provider] { return provider->currentFrontmostApplication(); };
        co_return co_await MainActor::shared().call(std::move(read));
    };
    // Tells an evaluation that is just reading the frontmost application that a newer event has
    // arrived. It compares this number before and after its read and drops the result when they
    // differ.
    if (!windowLocked) ++session_->content.applicationFocusObservationSequence;
    switch (event.kind) {
        case ApplicationFocusEventKind::activated: {
            // Worked out before the update overwrites the recorded application. A new process
            // forces the evaluation; activating the same process again asks for an unforced one,
            // which gives way to an evaluation already running.
            const bool changed = !sameProcess(recorded, event.application);
            co_await updateFrontmostApplication(event.application);
            if (!windowLocked) co_await evaluateFrontmostApplication(changed, std::nullopt, std::nullopt);
            break;
        }
        case ApplicationFocusEventKind::launched:
            // A launch does not by itself bring an application to the front. It matters only when
            // it is the recorded application starting again, whose process identifier must then be
            // refreshed.
            if (recorded && sameApplication(*recorded, event.application)) co_await updateFrontmostApplication(event.application);
            break;
        case ApplicationFocusEventKind::terminated: {
            // Only the end of the recorded process counts. If process 700 is recorded and process
            // 701 of the same application ends, nothing changes.
            if (!recorded || !sameProcess(recorded, event.application)) break;
            // Taken after this event's own increment. If another focus event arrives while the
            // replacement is read, the numbers differ and that event's result stands instead of
            // this older one.
            const std::uint64_t observation = session_->content.applicationFocusObservationSequence;
            auto replacement = co_await readReplacement();
            if (windowLocked) {
                // The lock may have been released during the read, so it is checked again. The
                // replacement is recorded without an evaluation, because the lock still decides
                // what is captured.
                if (isCurrent(token) && session_->content.captureLockTarget) co_await updateFrontmostApplication(std::move(replacement));
            } else if (isCurrent(token) && session_->content.applicationFocusObservationSequence == observation) {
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
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const auto live = liveToken();
    // With any Capture Lock set, display or window, the frontmost application has no say in the
    // content, so nothing is evaluated.
    if (!live || !session_->settings || !usesApplicationSelection(session_->settings->sourceMode) ||
        session_->content.captureLockTarget) {
        co_return;
    }
    // At most one evaluation is in charge. An unforced call yields to the one running, while a
    // forced call goes on and takes over from it.
    if (!forceFilterUpdate && session_->content.activeApplicationEvaluationSequence) co_return;
    const Uuid token = *live;
    const RecordingSettings settings = *session_->settings;
    const std::uint64_t number = ++session_->content.applicationEvaluationSequence;
    // Taking the number retires the previous evaluation. If number 7 is waiting for a snapshot
    // when a forced call becomes 8, then 7 finds itself stale at its next current() test and
    // stops.
    session_->content.activeApplicationEvaluationSequence = number;
    co_await evaluateFrontmostApplicationSteps(forceFilterUpdate, std::move(displays), std::move(pointerDisplay), token,
                                               settings, number);
    // Only the evaluation still in charge clears the mark: a retired number 7 must not erase
    // number 8. The token is tested first because session_ may be empty after the wait.
    if (isCurrent(token) && session_->content.activeApplicationEvaluationSequence == number) {
        session_->content.activeApplicationEvaluationSequence.reset();
    }
}

asio::awaitable<void> RecordingCoordinator::evaluateFrontmostApplicationSteps(bool forceFilterUpdate, DisplayList displays,
                                                                              std::optional<DisplayDescriptor> pointerDisplay,
                                                                              Uuid token, RecordingSettings settings,
                                                                              std::uint64_t number) {
    bool advanced = false;
    // An unforced pass leaves the sequence alone while content is parked. That content is valid
    // only as the newest request, so a new number on every pass would make it stale before its
    // first frame arrived.
    if (forceFilterUpdate || !session_->content.pendingApplicationContent) {
        ++session_->content.contentRequestSequence;
        advanced = true;
    }
    std::uint64_t request = session_->content.contentRequestSequence;
    // The test to repeat after a wait: same live session, no newer content request and no newer
    // evaluation. It captures request by reference, so the number taken further down for a changed
    // process is the one compared from then on.
    auto current = [&] {
        return isCurrent(token) && session_->content.contentRequestSequence == request && session_->content.activeApplicationEvaluationSequence == number;
    };

    if (const auto provider = applicationFocusProvider_) {
        const std::uint64_t observation = session_->content.applicationFocusObservationSequence;
        auto read = [provider] { return provider->currentFrontmostApplication(); };
        auto frontmost = co_await MainActor::shared().call(std::move(read));
        // A focus event during the read makes the answer possibly older than what the event
        // recorded. The pass ends without writing it.
        if (!current() || session_->content.applicationFocusObservationSequence != observation) co_return;
        if (!sameProcess(frontmost, session_->content.frontmostApplication)) {
            // A pass that kept the parked content's number needs its own now that the process has
            // changed. With content parked under request 12, the new process continues as request
            // 13; a pass that had already advanced keeps its number.
            if (!advanced) request = ++session_->content.contentRequestSequence;
            // The parked content belongs to the process that is no longer in front, so it must not
            // be announced when a frame arrives.
            session_->content.pendingApplicationContent.reset();
            co_await updateFrontmostApplication(std::move(frontmost));
            if (!current() || session_->content.applicationFocusObservationSequence != observation) co_return;
        }
    }
    const std::optional<TrackedApplication> frontmost = session_->content.frontmostApplication;
    // Without a frontmost application there is nothing to judge. The eligibility is cleared rather
    // than reported as a refusal, and the content is handled as for an excluded application.
    if (!frontmost) {
        diagnostics_->setCaptureEligibility(std::nullopt);
        co_await applyExcludedApplicationBehavior(PrivacyReason::excludedApplication, false);
        co_return;
    }
    std::optional<PersistedApplicationSelection> selection;
    for (const auto& candidate : settings.applicationSelections) {
        // An entry must be switched on as well as match. An application that is listed but not
        // selected is treated like one that is not listed.
        if (candidate.isSelected && candidate.identity.id() == frontmost->identity.id()) {
            selection = candidate;
            break;
        }
    }
    const bool withDisplays = settings.sourceMode == Mode::selectedApplicationsAndDisplays;
    if (!selection) {
        // Applied before the slower reads below, so an excluded application does not stay in the
        // picture during them. The false asks for no new sequence number; a new one would make
        // this very evaluation stale.
        co_await applyExcludedApplicationBehavior(PrivacyReason::excludedApplication, false);
        // When only applications are selected, the verdict is complete here. With displays in the
        // selection the work goes on, because the reason shown also depends on whether the
        // application's display is allowed.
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
        // The live process identifier goes first and the one stored with the selection is the
        // fallback. Without either, no process is preferred.
        const std::optional<std::int32_t> preferred =
            frontmost->processIdentifier ? frontmost->processIdentifier
                                         : (selection ? selection->lastKnownProcessIdentifier : std::nullopt);
        auto discovery = applicationDiscovery_;
        snapshot = co_await discovery->captureSnapshot(identity, preferred,
                                                       pointer ? std::optional<std::uint32_t>(pointer->id) : std::nullopt,
                                                       mainDisplayID(list));
    } catch (...) {
        // The exception is kept and answered after the handler because C++ does not allow co_await
        // inside a catch block.
        failure = std::current_exception();
    }
    if (failure) {
        // A failure of an outdated evaluation is dropped without a warning, since a newer request
        // already decides the content.
        if (!current()) {
            co_return;
        }
        diagnostics_->setCaptureEligibility(std::nullopt);
        // An unselected application over an allowed display matches neither branch: the
        // excluded-application behaviour applied earlier stays in force.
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
    // The display comes from the snapshot, not from the pointer, so an application on display 2 is
    // judged by display 2 even while the pointer is on display 1.
    const auto display = list.empty() ? std::nullopt : stableDisplay(list, snapshot->activeDisplayID);
    // Without display selection any display passes, even an unknown one. With it, a display that
    // is missing or has no stable identifier counts as not allowed.
    const bool displayAllowed = !withDisplays || (display && isDisplayAllowed(*display, settings));
    const CaptureEligibility eligibility(selection.has_value(), displayAllowed, !snapshot->visibleWindows.empty());
    diagnostics_->setCaptureEligibility(eligibility);
    switch (eligibility.outcome) {
        case CaptureEligibilityOutcome::captureApplication:
            // An eligible application can still lack a usable display, because the display test
            // above passes without one when only applications are selected. The filter is built on
            // a display, so the session waits for it.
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
    // The scope decides how often the filter changes. A filter on the frontmost window differs as
    // soon as another window comes forward; a filter on the whole application stays equal while
    // its windows open and close on the same display.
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
    const auto live = liveToken();
    if (!live) co_return;

    // The recipe alone is not enough to skip the work. When a privacy or waiting frame has
    // replaced the content, the last applied recipe may still be equal, and the transition must
    // run to bring the application back.
    if (!forceFilterUpdate && session_->content.lastAppliedFilterRecipe == recipe) {
        if (session_->content.activeContentState == desired) {
            // The picture stays, but the front window may have changed under an application-wide
            // filter. Refreshing the candidate keeps it in step with the snapshot just taken.
            session_->content.lastAcceptedCaptureLockWindowCandidate = candidate;
            co_return;
        }
        if (session_->content.pendingApplicationContent && session_->content.pendingApplicationContent->state == desired) co_return;
    }
    // Named first: GCC 12 destroys an aggregate built inside a co_await statement twice.
    PendingApplicationContent pending{0, requestSequence, application, desired, candidate};
    // Both application filters are bound to a display, so the captured size is that of the whole
    // display in pixels, even when a single window is targeted.
    const Size capturedSize = display.pixelSize;
    const auto failure =
        co_await applyFilterAwaitingFirstFrame(*live, recipe, display, capturedSize, std::move(pending), std::nullopt);
    // The engine's message comes back only while this request is still the newest, so the privacy
    // frame here cannot replace the content of a later request.
    if (failure) {
        co_await activatePrivacy(PrivacyReason::selectedApplicationHasNoVisibleWindows);
        warn("Could not switch selected application: " + *failure);
    }
}

// --- the selected window

asio::awaitable<void> RecordingCoordinator::evaluateSelectedWindow(bool forceFilterUpdate, DisplayList displays,
                                                                   std::optional<DisplayDescriptor> pointerDisplay) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const auto live = liveToken();
    if (!live) co_return;
    const Uuid token = *live;
    if (!session_->settings || session_->settings->sourceMode != Mode::selectedWindow || !session_->settings->selectedWindow) co_return;
    const SelectedWindowReference reference = *session_->settings->selectedWindow;
    // While this flag is set the window is not looked up again, so a window reported as gone does
    // not return to the picture by itself.
    if (session_->content.selectedWindowBecameUnavailable) {
        if (session_->content.activeContentState == ActiveCaptureContentState::privacyScreen(PrivacyReason::selectedWindowUnavailable)) {
            co_return;
        }
        ++session_->content.contentRequestSequence;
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
    // A failed lookup says nothing about whether the window exists. The session therefore waits
    // without setting the unavailable flag, and the next evaluation tries again.
    if (failure) {
        if (!isCurrent(token)) co_return;
        diagnostics_->setCaptureEligibility(std::nullopt);
        // Lookups that keep failing end here, so the warning is sent on entering the waiting state
        // and not at every evaluation.
        if (session_->content.activeContentState == ActiveCaptureContentState::waiting(WaitingReason::selectedWindow)) co_return;
        ++session_->content.contentRequestSequence;
        co_await activateWaiting(WaitingReason::selectedWindow);
        warn("Could not refresh the selected window: " + errorMessage(failure));
        co_return;
    }
    if (!isCurrent(token)) co_return;
    if (!snapshot) {
        // A lookup that succeeds but finds no window is final, unlike one that throws: the flag
        // stops later evaluations before they search.
        session_->content.selectedWindowBecameUnavailable = true;
        ++session_->content.contentRequestSequence;
        diagnostics_->setCaptureEligibility(CaptureEligibility(true, true, false));
        co_await activatePrivacy(PrivacyReason::selectedWindowUnavailable);
        warn("The selected window closed or became unavailable. Stop and select a window again.");
        co_return;
    }
    // A window that exists but is off screen gets a privacy frame without the flag, so a later
    // evaluation can resume capturing once it is visible again.
    if (!snapshot->window.isOnScreen) {
        diagnostics_->setCaptureEligibility(CaptureEligibility(true, true, false));
        if (session_->content.activeContentState == ActiveCaptureContentState::privacyScreen(PrivacyReason::selectedWindowNotVisible)) {
            co_return;
        }
        ++session_->content.contentRequestSequence;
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
    // Already waiting for the display: leaving now spares a new request number and a repeated
    // frame at every evaluation.
    if (session_->content.activeContentState == ActiveCaptureContentState::waiting(WaitingReason::selectedDisplay)) co_return;
    ++session_->content.contentRequestSequence;
    co_await activateWaiting(WaitingReason::selectedDisplay);
}

asio::awaitable<void> RecordingCoordinator::transitionToSelectedWindow(SelectedWindowCaptureSnapshot snapshot,
                                                                       SelectedWindowReference reference,
                                                                       DisplayDescriptor display, bool forceFilterUpdate) {
    const CaptureFilterRecipe recipe = windowRecipe(reference);
    const auto desired =
        ActiveCaptureContentState::capturingApplication(snapshot.application.identity, display.identity());
    const auto live = liveToken();
    if (!live) co_return;
    // Checked before a new request number is taken. Otherwise each periodic evaluation would
    // outdate the change under way and start it over, and its first frame might never be accepted.
    if (!forceFilterUpdate && contentShownOrUnderWay(recipe, desired)) co_return;
    const std::uint64_t request = ++session_->content.contentRequestSequence;
    // Named first: GCC 12 destroys an aggregate built inside a co_await statement twice.
    PendingApplicationContent pending{0, request, snapshot.application, desired, std::nullopt};
    // The filter targets the window itself, so the captured size is the window's frame, not the
    // display's pixel size as for an application.
    const Size capturedSize = snapshot.window.frame.size;
    const auto failure =
        co_await applyFilterAwaitingFirstFrame(*live, recipe, display, capturedSize, std::move(pending), std::nullopt);
    if (failure) {
        // A filter the engine could not apply is treated like a closed window: the flag keeps the
        // following evaluations from trying the same window again and repeating the warning.
        session_->content.selectedWindowBecameUnavailable = true;
        co_await activatePrivacy(PrivacyReason::selectedWindowUnavailable);
        warn("Could not capture the selected window: " + *failure);
    }
}

}  // namespace zentavo::core
