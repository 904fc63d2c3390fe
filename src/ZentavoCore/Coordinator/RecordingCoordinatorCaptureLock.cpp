// Capture Lock: holding the captured display in Follow Mouse, or the captured window of the
// selected application, while the pointer or the focus moves on. A held display or window that
// is gone, hidden or not permitted is replaced by a privacy screen; only the user or the end of
// the session releases the lock.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Error.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Policies/CaptureEligibility.h"

#include <exception>

namespace zentavo::core {

namespace {

using Mode = RecordingSettings::SourceMode;

// All three parts must match. If the application is restarted, its identity stays the same but the
// process changes, so window 42 of process 100 is not window 42 of process 200.
bool sameWindow(const SelectedWindowReference& a, const SelectedWindowReference& b) {
    return a.applicationIdentity.id() == b.applicationIdentity.id() && a.processIdentifier == b.processIdentifier &&
           a.windowID == b.windowID;
}

// An entry that is listed but not ticked does not count, and the search goes on past it, so a
// later ticked entry with the same id still matches. An empty list selects nothing.
bool isSelected(const RecordingSettings& settings, const ApplicationIdentity& identity) {
    for (const auto& selection : settings.applicationSelections) {
        if (selection.isSelected && selection.identity.id() == identity.id()) return true;
    }
    return false;
}

}  // namespace

// The state is worked out from the session on each call and not stored. Code that changes
// captureLockTarget must therefore do so before it reads or publishes the state.
CaptureLockState RecordingCoordinator::captureLockStateNow() const {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!session_) return CaptureLockState::unsupported();
    // A held target is reported before the token, settings and mode are looked at, so an existing
    // lock reads as locked whatever those say. They only decide between unlocked and unsupported
    // when nothing is held.
    if (session_->content.captureLockTarget) {
        if (const auto* display = std::get_if<DisplayDescriptor>(&*session_->content.captureLockTarget)) {
            return CaptureLockState::locked(CaptureLockTarget::display(*display));
        }
        const auto& window = std::get<CaptureLockWindowCandidate>(*session_->content.captureLockTarget);
        return CaptureLockState::locked(CaptureLockTarget::window(window.application, window.reference.windowID));
    }
    if (!session_->token || !session_->settings) return CaptureLockState::unsupported();
    return supportsCaptureLock(session_->settings->sourceMode) ? CaptureLockState::unlocked() : CaptureLockState::unsupported();
}

// Tells whether applying this filter again would change nothing: it was the last one applied and
// its content is active or pending, or the same change is still on its way to the engine. The
// recipe alone is not enough, because the same recipe can belong to a different desired state.
bool RecordingCoordinator::contentShownOrUnderWay(const CaptureFilterRecipe& recipe,
                                                  const ActiveCaptureContentState& desired) const {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!session_) return false;
    const auto& content = session_->content;
    if (content.lastAppliedFilterRecipe == recipe &&
        (content.activeContentState == desired ||
         (content.pendingApplicationContent && content.pendingApplicationContent->state == desired))) {
        return true;
    }
    // Until the engine answers there is neither a generation nor pending content; an evaluation
    // in that gap (every display poll makes one) would apply the filter a second time and
    // supersede the change under way.
    const auto& applying = content.filterBeingApplied;
    // A change under way counts only while it is the newest request. If it was started as request
    // 7 and the counter now stands at 8, it is out of date and the caller has to apply its filter.
    return applying && applying->recipe == recipe && applying->state == desired &&
           applying->requestSequence == content.contentRequestSequence;
}

// Meant for use after a suspension: it is not enough that some lock exists, it must still hold
// this very window. A display lock, a released lock and a lock on another window all give false.
bool RecordingCoordinator::holdsWindowLock(const SelectedWindowReference& reference) const {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!session_ || !session_->content.captureLockTarget) return false;
    const auto* held = std::get_if<CaptureLockWindowCandidate>(&*session_->content.captureLockTarget);
    return held != nullptr && sameWindow(held->reference, reference);
}

asio::awaitable<CaptureLockState> RecordingCoordinator::toggleCaptureLock() {
    // Both this coroutine and the lambda hold a shared pointer, so the coordinator outlives the
    // wait even if the caller lets go of it.
    auto self = shared_from_this();
    auto operation = [self] { return self->toggleCaptureLockOnActor(); };
    co_return co_await call(std::move(operation));
}

// Releases the lock if one is held, otherwise tries to take one on what is being captured now. A
// refused attempt warns, leaves the session as it was and returns unlocked.
asio::awaitable<CaptureLockState> RecordingCoordinator::toggleCaptureLockOnActor() {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!liveToken() || !session_->settings || !supportsCaptureLock(session_->settings->sourceMode)) {
        co_return CaptureLockState::unsupported();
    }
    const Mode mode = session_->settings->sourceMode;
    const RecordingPhase phase = stateMachine_->state().phase;
    // In other phases the toggle changes nothing and reports the present state, so a held lock
    // stays held.
    if (phase != RecordingPhase::recording && phase != RecordingPhase::paused) co_return captureLockStateNow();

    if (session_->content.captureLockTarget) {
        // The higher number makes any filter change still under way out of date. The target has to
        // be cleared before the state is published and before the evaluation below, which is to
        // follow the pointer or the focus again.
        ++session_->content.contentRequestSequence;
        session_->content.pendingApplicationContent.reset();
        session_->content.captureLockTarget.reset();
        session_->content.captureLockWindowBecameUnavailable = false;
        publishCaptureLockStateIfChanged();
        if (mode == Mode::followMouse) {
            co_await evaluateDisplays();
        } else {
            co_await evaluateFrontmostApplication(true, std::nullopt, std::nullopt);
        }
        // Read afresh, since the session may have changed or ended while the evaluation was
        // suspended.
        co_return captureLockStateNow();
    }

    if (mode == Mode::followMouse) {
        // An active display alone does not prove that its picture is being shown. The content
        // state must name the same display, so the lock cannot be taken while a privacy screen is
        // up.
        const bool allowed =
            session_->activeDisplay && session_->content.activeContentState == ActiveCaptureContentState::capturingDisplay(session_->activeDisplay->identity()) &&
            isDisplayAllowed(*session_->activeDisplay, *session_->settings);
        if (!allowed) {
            warn("Capture Lock needs a currently captured allowed display.");
            co_return CaptureLockState::unlocked();
        }
        // No filter change is needed here, because the check above has shown that this display is
        // already being captured.
        session_->content.captureLockTarget = *session_->activeDisplay;
        const CaptureLockState state = captureLockStateNow();
        publishCaptureLockStateIfChanged();
        co_return state;
    }

    const auto candidate = session_->content.lastAcceptedCaptureLockWindowCandidate;
    // The last accepted window can be older than the present content. It is only used if its
    // application is both the captured one and the one on show, and is still selected. The early
    // returns also guard the optionals that are read further down.
    const bool allowed = [&] {
        if (!candidate || !session_->content.capturedApplication) return false;
        const auto& identity = candidate->application.identity;
        if (session_->content.capturedApplication->identity.id() != identity.id()) return false;
        const auto* showing = session_->content.activeContentState
                                  ? std::get_if<ActiveCaptureContentState::CapturingApplication>(&session_->content.activeContentState->value)
                                  : nullptr;
        if (showing == nullptr || showing->application.id() != identity.id()) return false;
        return isSelected(*session_->settings, identity);
    }();
    if (!allowed) {
        warn("Capture Lock needs a currently captured selected-application window.");
        co_return CaptureLockState::unlocked();
    }
    // The order matters: evaluateCaptureLockedWindow returns at once if no window is held, and
    // goes straight to the privacy screen if the unavailable flag is still set from an earlier
    // lock.
    ++session_->content.contentRequestSequence;
    session_->content.pendingApplicationContent.reset();
    session_->content.captureLockWindowBecameUnavailable = false;
    session_->content.captureLockTarget = *candidate;
    publishCaptureLockStateIfChanged();
    const Uuid token = *liveToken();
    // While this is set, evaluations that are not forced return early, so one that arrives during
    // the first capture of the window cannot start a competing change. The call below passes
    // because it is forced.
    session_->content.captureLockWindowBeingTaken = true;
    try {
        co_await evaluateCaptureLockedWindow(true, std::nullopt, std::nullopt);
    } catch (...) {
        // The flag lives in the session, so it is only cleared if the session that set it is still
        // the current one. The same holds on the normal path below.
        if (isCurrent(token)) session_->content.captureLockWindowBeingTaken = false;
        throw;
    }
    if (isCurrent(token)) session_->content.captureLockWindowBeingTaken = false;
    co_return captureLockStateNow();
}

// Keeps a display lock in step with the connected displays. No branch clears the target, so the
// lock survives an unplugged or excluded display and capture can resume later. The arguments are
// taken by value because the coroutine suspends.
asio::awaitable<void> RecordingCoordinator::evaluateCaptureLockedDisplay(DisplayDescriptor locked,
                                                                         std::vector<DisplayDescriptor> displays,
                                                                         RecordingSettings settings) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!session_ || !session_->content.captureLockTarget ||
        !std::holds_alternative<DisplayDescriptor>(*session_->content.captureLockTarget)) {
        co_return;
    }
    if (settings.sourceMode != Mode::followMouse) co_return;
    std::optional<DisplayDescriptor> current;
    for (const auto& display : displays) {
        // Compared by persistent identifier and not by display number: a display locked as number
        // 2 that comes back as number 5 is still found.
        if (display.persistentIdentifier == locked.persistentIdentifier) {
            current = display;
            break;
        }
    }
    if (!current) {
        co_await showPrivacyOnce(PrivacyReason::selectedDisplayDisconnected);
        co_return;
    }
    if (!isDisplayAllowed(*current, settings)) {
        co_await showPrivacyOnce(PrivacyReason::excludedDisplay);
        co_return;
    }
    if (session_->activeDisplay && session_->activeDisplay->identity() == current->identity() &&
        session_->content.activeContentState == ActiveCaptureContentState::capturingDisplay(current->identity())) {
        // The right display is already on show. If only other details of its descriptor differ,
        // the new one is stored and published without touching the filter.
        if (*current == locked) co_return;
        session_->content.captureLockTarget = *current;
        publishCaptureLockStateIfChanged();
        co_return;
    }
    // The held display came back (or was renumbered): capture it again.
    ++session_->content.contentRequestSequence;
    session_->content.pendingApplicationContent.reset();
    // The privacy screen goes up first and covers the time until the switch has succeeded.
    co_await activatePrivacy(PrivacyReason::selectedDisplayDisconnected);
    const DisplayDescriptor target = *current;
    if (co_await switchDisplay(target, true)) {
        // The lock may have been released while the switch was suspended. Storing the target
        // without this test would bring the released lock back.
        if (session_->content.captureLockTarget) {
            session_->content.captureLockTarget = target;
            publishCaptureLockStateIfChanged();
        }
    } else {
        // The target is kept, so a later evaluation finds the display not on show and tries again.
        co_await activatePrivacy(PrivacyReason::selectedDisplayDisconnected);
    }
}

// Looks the held window up again and either captures it or shows a privacy screen. A window found
// to be gone is remembered as lost, while a hidden window, a deselected application or a display
// that is missing or not allowed is checked again next time. Forcing passes the guard for a lock
// being taken and applies the filter even if it is already shown.
asio::awaitable<void> RecordingCoordinator::evaluateCaptureLockedWindow(bool forceFilterUpdate, DisplayList displays,
                                                                        std::optional<DisplayDescriptor> pointerDisplay) {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    const auto live = liveToken();
    if (!live || !session_->settings) co_return;
    const Uuid token = *live;
    const RecordingSettings settings = *session_->settings;
    if (!usesApplicationSelection(settings.sourceMode)) co_return;
    if (!session_->content.captureLockTarget || !std::holds_alternative<CaptureLockWindowCandidate>(*session_->content.captureLockTarget)) co_return;
    if (!forceFilterUpdate && session_->content.captureLockWindowBeingTaken) co_return;
    // Copied before the first suspension, because the session's own target may be replaced or
    // cleared during the awaits below.
    const CaptureLockWindowCandidate candidate = std::get<CaptureLockWindowCandidate>(*session_->content.captureLockTarget);
    const SelectedWindowReference reference = candidate.reference;
    // Once the window is lost it is not looked up again. This branch only makes sure the privacy
    // screen is up, and does nothing if it already is, until the user toggles the lock.
    if (session_->content.captureLockWindowBecameUnavailable) {
        if (session_->content.activeContentState == ActiveCaptureContentState::privacyScreen(PrivacyReason::selectedWindowUnavailable)) {
            co_return;
        }
        ++session_->content.contentRequestSequence;
        co_await activatePrivacy(PrivacyReason::selectedWindowUnavailable);
        co_return;
    }
    auto [list, pointer] = co_await readDisplaysAndPointer(std::move(displays), std::move(pointerDisplay));
    std::optional<std::uint32_t> mainID;
    for (const auto& display : list) {
        if (display.isMain) {
            mainID = display.id;
            break;
        }
    }
    std::optional<SelectedWindowCaptureSnapshot> snapshot;
    // C++ does not allow co_await inside a catch block, so the exception is kept and dealt with
    // after it.
    std::exception_ptr failure;
    try {
        auto discovery = applicationDiscovery_;
        snapshot = co_await discovery->captureWindowSnapshot(
            reference, pointer ? std::optional<std::uint32_t>(pointer->id) : std::nullopt, mainID);
    } catch (...) {
        failure = std::current_exception();
    }
    // An answer that arrives after the session ended, or after the lock was released or moved to
    // another window, is dropped, and so is a failure.
    if (!isCurrent(token) || !holdsWindowLock(reference)) co_return;
    if (failure) {
        // A failed lookup does not prove that the window is gone, so the unavailable flag stays
        // clear and the next evaluation asks again. Returning here keeps repeated failures from
        // repeating the warning.
        if (session_->content.activeContentState == ActiveCaptureContentState::privacyScreen(PrivacyReason::selectedWindowUnavailable)) {
            co_return;
        }
        ++session_->content.contentRequestSequence;
        co_await activatePrivacy(PrivacyReason::selectedWindowUnavailable);
        warn("Could not refresh the Capture Lock window: " + errorMessage(failure));
        co_return;
    }
    // The snapshot must describe exactly the window that was locked. If process 310 was locked and
    // the answer names process 422, the window counts as gone.
    const bool gone = !snapshot || snapshot->application.identity.id() != reference.applicationIdentity.id() ||
                      !snapshot->application.processIdentifier ||
                      *snapshot->application.processIdentifier != reference.processIdentifier ||
                      snapshot->window.id != reference.windowID;
    if (gone) {
        // Set before the await, so that an evaluation running in the meantime already takes the
        // short path above.
        session_->content.captureLockWindowBecameUnavailable = true;
        ++session_->content.contentRequestSequence;
        co_await activatePrivacy(PrivacyReason::selectedWindowUnavailable);
        warn("The Capture Lock window closed or became unavailable. Unlock to resume following.");
        co_return;
    }
    if (!isSelected(settings, reference.applicationIdentity)) {
        co_await showPrivacyOnce(PrivacyReason::excludedApplication);
        co_return;
    }
    // A window that is off screen or on a layer other than 0 is only covered, not given up: the
    // flag stays clear, and once it is visible again the next evaluation captures it.
    if (!snapshot->window.isOnScreen || snapshot->window.layer != 0) {
        co_await showPrivacyOnce(PrivacyReason::selectedWindowNotVisible);
        co_return;
    }
    std::optional<DisplayDescriptor> display;
    if (!list.empty() && snapshot->activeDisplayID) {
        for (const auto& candidateDisplay : list) {
            // The display must be in the list and have a stable hardware identifier. If not, or if
            // the snapshot names no display, it is treated as disconnected.
            if (candidateDisplay.id == *snapshot->activeDisplayID &&
                DisplayIdentity::isStableHardwareIdentifier(candidateDisplay.persistentIdentifier)) {
                display = candidateDisplay;
                break;
            }
        }
    }
    if (!display) {
        co_await showPrivacyOnce(PrivacyReason::selectedDisplayDisconnected);
        co_return;
    }
    // Only this mode limits the displays as well. In the other application modes the window may be
    // on any display found above.
    if (settings.sourceMode == Mode::selectedApplicationsAndDisplays && !isDisplayAllowed(*display, settings)) {
        co_await showPrivacyOnce(PrivacyReason::excludedDisplay);
        co_return;
    }
    diagnostics_->setCaptureEligibility(CaptureEligibility(true, true, true));
    co_await transitionToCaptureLockedWindow(*snapshot, candidate, *display, forceFilterUpdate);
}

// The recipe depends on the window alone, the desired state also on its display. A locked window
// dragged to another display keeps its recipe but gets a new state, so the filter is applied
// again.
asio::awaitable<void> RecordingCoordinator::transitionToCaptureLockedWindow(SelectedWindowCaptureSnapshot snapshot,
                                                                            CaptureLockWindowCandidate candidate,
                                                                            DisplayDescriptor display,
                                                                            bool forceFilterUpdate) {
    const CaptureFilterRecipe recipe = windowRecipe(candidate.reference);
    const auto desired = ActiveCaptureContentState::capturingApplication(candidate.application.identity, display.identity());
    const auto live = liveToken();
    if (!live) co_return;
    if (!forceFilterUpdate && contentShownOrUnderWay(recipe, desired)) co_return;
    // Raised first and then used: with the counter at 7 this becomes request 8, and any later
    // request makes it out of date.
    const std::uint64_t request = ++session_->content.contentRequestSequence;
    // Named first: GCC 12 destroys an aggregate built inside a co_await statement twice.
    PendingApplicationContent pending{0, request, candidate.application, desired, candidate};
    const Size capturedSize = snapshot.window.frame.size;
    const std::optional<SelectedWindowReference> held = candidate.reference;
    const auto failure =
        co_await applyFilterAwaitingFirstFrame(*live, recipe, display, capturedSize, std::move(pending), held);
    if (failure) {
        // Unlike a failed lookup, a failed filter change marks the window as lost. The lock stays
        // held behind the privacy screen and the window is not tried again until the user toggles
        // the lock.
        session_->content.captureLockWindowBecameUnavailable = true;
        co_await activatePrivacy(PrivacyReason::selectedWindowUnavailable);
        warn("Could not lock the selected window: " + *failure);
    }
}

}  // namespace zentavo::core
