// Keeps protected applications out of the picture: the compositor's mask follows their windows
// ten times a second, and a launch or quit masks the whole canvas until the engine's filter lists
// every protected process that shows a window (the frame plan then judges each of its windows by
// its own verdict). The filter may list more: a protected process reported launched whose windows
// went before they were read stays listed by pid.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "ZentavoCore/Capture/ProtectedApplicationFilterPolicy.h"
#include "ZentavoCore/Selection/Normalization.h"

#include <algorithm>

namespace zentavo::core {

namespace {

// The pause between two refreshes, not a strict period: the time a refresh takes comes on top of
// it.
constexpr auto maskInterval = std::chrono::milliseconds(100);

// Passes no regions and sets the whole-canvas flag instead. The process identifiers travel along
// so the mask still names whom it protects; the set is empty when they could not be read.
ProtectedApplicationMaskSnapshot fullCanvasMask(std::uint32_t displayID, std::set<std::int32_t> processIdentifiers) {
    return ProtectedApplicationMaskSnapshot::withCanvasRegions(displayID, {}, true, std::move(processIdentifiers));
}

// std::includes needs both ranges sorted, which std::set guarantees. With excluded {10, 20, 30},
// shown {10, 30} passes and {10, 40} does not; an empty shown set passes.
bool excludesEvery(const std::set<std::int32_t>& excluded, const std::set<std::int32_t>& shown) {
    return std::includes(excluded.begin(), excluded.end(), shown.begin(), shown.end());
}

}  // namespace

// Replaces a running monitor rather than adding a second one. Without a protected application no
// task is started, so the periodic refresh costs nothing then.
void RecordingCoordinator::beginProtectedApplicationMaskMonitoring() {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (session_->protectedApplicationMaskTask) session_->protectedApplicationMaskTask->cancel();
    session_->protectedApplicationMaskTask.reset();
    if (!session_->settings || session_->settings->protectedApplicationIdentities().empty()) return;
    const std::weak_ptr<RecordingCoordinator> weakSelf = weak_from_this();
    auto monitor = [weakSelf]() -> asio::awaitable<void> {
        for (;;) {
            {
                // The strong reference lives only inside this block, so the monitor does not keep
                // the coordinator alive while it sleeps; once the coordinator is gone the loop
                // ends.
                auto self = weakSelf.lock();
                if (!self) co_return;
                // The periodic refresh may rebind the engine's filter, but gives way to a display
                // switch that is already doing so.
                auto refresh = [self] { return self->refreshProtectedApplicationMask(true, false); };
                (void)co_await self->call(std::move(refresh));
            }
            co_await sleep(maskInterval);
        }
    };
    session_->protectedApplicationMaskTask = Task<void>::spawn(std::move(monitor));
}

// Tells whether what was read before a wait still applies. The display must match by id and by
// normalized persistent identifier, so another display that took over the same id does not pass; a
// changed filter epoch also makes the reading stale.
bool RecordingCoordinator::protectedApplicationContextIsCurrent(const Uuid& token, const DisplayDescriptor& display,
                                                                std::uint64_t filterEpoch) const {
    ZENTAVO_ASSERT_ON_ACTOR(*this);
    if (!isCurrent(token) || !session_->activeDisplay) return false;
    if (session_->activeDisplay->id != display.id) return false;
    if (normalizedIdentifier(session_->activeDisplay->persistentIdentifier) !=
        normalizedIdentifier(display.persistentIdentifier)) {
        return false;
    }
    return session_->protection.filterEpoch == filterEpoch;
}

// Reads the protected windows, then either applies their mask at once or covers the canvas,
// rebinds the filter and uncovers it when the engine confirms the exclusions. An empty result
// means there was nothing to do, the discovery failed or the context changed before a mask was
// chosen.
asio::awaitable<std::optional<ProtectedApplicationMaskSnapshot>> RecordingCoordinator::refreshProtectedApplicationMask(
    bool rebindWhenProcessSetChanges, bool allowDuringDisplayTransition) {
    using Result = std::optional<ProtectedApplicationMaskSnapshot>;
    const auto live = liveToken();
    if (!live) co_return Result{};
    if (!allowDuringDisplayTransition && session_->protection.displayTransitionEpoch) co_return Result{};
    if (!session_->settings || !session_->activeDisplay || !session_->pipeline) co_return Result{};
    // Copied before the first wait, because the session may end, or its display and epoch may
    // change, during any of the waits below.
    const Uuid token = *live;
    const DisplayDescriptor display = *session_->activeDisplay;
    const std::uint64_t epoch = session_->protection.filterEpoch;
    const auto pipeline = session_->pipeline;
    const RecordingSettings settings = *session_->settings;
    const auto identities = settings.protectedApplicationIdentities();

    if (identities.empty()) {
        // No protected application is left, so the mask is removed and the remembered process set
        // is dropped with it.
        co_await pipeline->setProtectedApplicationMask(std::nullopt);
        if (isCurrent(token)) session_->protection.boundProcessIdentifiers.reset();
        co_return Result{};
    }

    const ApplicationIdentitySet identitySet(identities.begin(), identities.end());
    auto discovery = protectedApplicationMaskDiscovery_;
    std::optional<ProtectedApplicationMaskSnapshot> discovered;
    // A coroutine cannot wait inside a catch handler, so the failure is noted here and answered
    // below.
    bool discoveryFailed = false;
    try {
        discovered = co_await discovery->protectedApplicationMask(identitySet, display, pipeline->canvasSize());
    } catch (...) {
        discoveryFailed = true;
    }
    if (discoveryFailed) {
        // Unknown geometry hides the whole display instead of leaving the last mask in place, but
        // not if the display or the epoch has moved on meanwhile.
        if (protectedApplicationContextIsCurrent(token, display, epoch)) {
            co_await pipeline->setProtectedApplicationMask(fullCanvasMask(display.id, {}));
            if (isCurrent(token) && !session_->protection.maskWarningIssued) {
                session_->protection.maskWarningIssued = true;
                warn("Protected application geometry was unavailable; the display was masked for privacy.");
            }
        }
        co_return Result{};
    }
    if (!protectedApplicationContextIsCurrent(token, display, epoch)) co_return Result{};
    const ProtectedApplicationMaskSnapshot snapshot = *discovered;

    // Used when the filter is not to be touched, as in showFirstPicture, which runs before the
    // engine has started. The window mask alone is applied.
    if (!rebindWhenProcessSetChanges) {
        session_->protection.maskWarningIssued = false;
        co_await pipeline->setProtectedApplicationMask(snapshot);
        co_return snapshot;
    }

    auto engine = captureEngine_;
    const auto bound = co_await engine->currentProtectedProcessIdentifiers();
    // Recorded as long as the session is current, even if the display or epoch changed; the
    // stricter check that follows decides whether the snapshot may still be used.
    if (isCurrent(token)) session_->protection.boundProcessIdentifiers = bound;
    if (!protectedApplicationContextIsCurrent(token, display, epoch)) co_return Result{};
    // A filter that lists more than is shown is enough: bound {10, 20} with shown {10} applies the
    // window mask at once, while shown {10, 30} goes on to the rebind. An engine that reports no
    // set goes on as well.
    if (bound && excludesEvery(*bound, snapshot.protectedProcessIdentifiers)) {
        session_->protection.maskWarningIssued = false;
        co_await pipeline->setProtectedApplicationMask(snapshot);
        co_return snapshot;
    }

    // A protected application launched or quit: nothing unmasked until the filter excludes it.
    co_await pipeline->setProtectedApplicationMask(fullCanvasMask(display.id, snapshot.protectedProcessIdentifiers));
    // From here on the snapshot is returned whichever mask the pipeline holds, so a returned value
    // does not tell the caller that the canvas is uncovered.
    if (!protectedApplicationContextIsCurrent(token, display, epoch)) co_return snapshot;

    CaptureFilterRecipe recipe;
    recipe.target = capture_target::Display{display.id};
    recipe.includeRecorderWindows = settings.includeRecorderWindows;
    recipe.expectedDisplayIdentity = DisplayIdentity(display.persistentIdentifier, display.id);
    recipe.protectedApplications = identities;
    const CaptureFilterTransitionResult result = co_await engine->updateCaptureFilter(recipe);
    recordFilterTransitionResult(result);
    if (!protectedApplicationContextIsCurrent(token, display, epoch)) co_return snapshot;

    if (const auto* applied = std::get_if<TransitionApplied<AppliedCaptureFilter>>(&result)) {
        session_->content.lastAppliedFilterRecipe = recipe;
        session_->protection.boundProcessIdentifiers = applied->output.protectedProcessIdentifiers;
        // Judged by what the engine reports as excluded, not by what was asked for. If a shown
        // process is absent from that set, the whole-canvas mask set above stays.
        if (excludesEvery(applied->output.protectedProcessIdentifiers, snapshot.protectedProcessIdentifiers)) {
            session_->protection.maskWarningIssued = false;
            co_await pipeline->setProtectedApplicationMask(snapshot);
            co_return snapshot;
        }
        // Warns once per stretch of trouble. The flag is cleared when a window mask is applied
        // again; without it the periodic refresh would repeat the warning on every round.
        if (!session_->protection.maskWarningIssued) {
            session_->protection.maskWarningIssued = true;
            warn("Protected application changed during filter refresh; display privacy remains active.");
        }
        co_return snapshot;
    }
    // The filter was not applied, so the canvas stays covered and the remembered recipe stays
    // unchanged. The next periodic refresh asks the engine again and retries.
    if (!session_->protection.maskWarningIssued) {
        session_->protection.maskWarningIssued = true;
        warn("Protected application filtering could not be refreshed; display privacy remains active.");
    }
    co_return snapshot;
}

}  // namespace zentavo::core
