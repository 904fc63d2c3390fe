// Keeps protected applications out of the picture: the compositor's mask follows their windows
// ten times a second, and a launch or quit masks the whole canvas until the engine's filter
// excludes exactly the protected processes that run.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "ZentavoCore/Capture/ProtectedApplicationFilterPolicy.h"
#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

namespace {

constexpr auto maskInterval = std::chrono::milliseconds(100);

ProtectedApplicationMaskSnapshot fullCanvasMask(std::uint32_t displayID, std::set<std::int32_t> processIdentifiers) {
    return ProtectedApplicationMaskSnapshot::withCanvasRegions(displayID, {}, true, std::move(processIdentifiers));
}

}  // namespace

void RecordingCoordinator::beginProtectedApplicationMaskMonitoring() {
    if (protectedApplicationMaskTask_) protectedApplicationMaskTask_->cancel();
    protectedApplicationMaskTask_.reset();
    if (!settings_ || settings_->protectedApplicationIdentities().empty()) return;
    const std::weak_ptr<RecordingCoordinator> weakSelf = weak_from_this();
    auto monitor = [weakSelf]() -> asio::awaitable<void> {
        for (;;) {
            {
                auto self = weakSelf.lock();
                if (!self) co_return;
                auto refresh = [self] { return self->refreshProtectedApplicationMask(true, false); };
                (void)co_await self->call(std::move(refresh));
            }
            co_await sleep(maskInterval);
        }
    };
    protectedApplicationMaskTask_ = Task<void>::spawn(std::move(monitor));
}

bool RecordingCoordinator::protectedApplicationContextIsCurrent(const Uuid& token, const DisplayDescriptor& display,
                                                                std::uint64_t filterEpoch) const {
    if (isStopping_ || sessionToken_ != token || !activeDisplay_) return false;
    if (activeDisplay_->id != display.id) return false;
    if (normalizedIdentifier(activeDisplay_->persistentIdentifier) !=
        normalizedIdentifier(display.persistentIdentifier)) {
        return false;
    }
    return protectedApplicationFilterEpoch_ == filterEpoch;
}

asio::awaitable<std::optional<ProtectedApplicationMaskSnapshot>> RecordingCoordinator::refreshProtectedApplicationMask(
    bool rebindWhenProcessSetChanges, bool allowDuringDisplayTransition) {
    using Result = std::optional<ProtectedApplicationMaskSnapshot>;
    if (isStopping_) co_return Result{};
    if (!allowDuringDisplayTransition && protectedApplicationDisplayTransitionToken_) co_return Result{};
    if (!sessionToken_ || !settings_ || !activeDisplay_ || !pipeline_) co_return Result{};
    const Uuid token = *sessionToken_;
    const DisplayDescriptor display = *activeDisplay_;
    const std::uint64_t epoch = protectedApplicationFilterEpoch_;
    const auto pipeline = pipeline_;
    const RecordingSettings settings = *settings_;
    const auto identities = settings.protectedApplicationIdentities();

    if (identities.empty()) {
        co_await pipeline->setProtectedApplicationMask(std::nullopt);
        boundProtectedApplicationProcessIdentifiers_.reset();
        co_return Result{};
    }

    const ApplicationIdentitySet identitySet(identities.begin(), identities.end());
    auto discovery = protectedApplicationMaskDiscovery_;
    std::optional<ProtectedApplicationMaskSnapshot> discovered;
    bool discoveryFailed = false;
    try {
        discovered = co_await discovery->protectedApplicationMask(identitySet, display, pipeline->canvasSize());
    } catch (...) {
        discoveryFailed = true;
    }
    if (discoveryFailed) {
        if (protectedApplicationContextIsCurrent(token, display, epoch)) {
            co_await pipeline->setProtectedApplicationMask(fullCanvasMask(display.id, {}));
            if (!protectedApplicationMaskWarningIssued_) {
                protectedApplicationMaskWarningIssued_ = true;
                warn("Protected application geometry was unavailable; the display was masked for privacy.");
            }
        }
        co_return Result{};
    }
    if (!protectedApplicationContextIsCurrent(token, display, epoch)) co_return Result{};
    const ProtectedApplicationMaskSnapshot snapshot = *discovered;

    if (!rebindWhenProcessSetChanges) {
        protectedApplicationMaskWarningIssued_ = false;
        co_await pipeline->setProtectedApplicationMask(snapshot);
        co_return snapshot;
    }

    auto engine = captureEngine_;
    const auto bound = co_await engine->currentProtectedProcessIdentifiers();
    boundProtectedApplicationProcessIdentifiers_ = bound;
    if (!protectedApplicationContextIsCurrent(token, display, epoch)) co_return Result{};
    if (bound && *bound == snapshot.protectedProcessIdentifiers) {
        protectedApplicationMaskWarningIssued_ = false;
        co_await pipeline->setProtectedApplicationMask(snapshot);
        co_return snapshot;
    }

    // A protected application launched or quit: nothing unmasked until the filter excludes it.
    co_await pipeline->setProtectedApplicationMask(fullCanvasMask(display.id, snapshot.protectedProcessIdentifiers));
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
        lastAppliedFilterRecipe_ = recipe;
        boundProtectedApplicationProcessIdentifiers_ = applied->output.protectedProcessIdentifiers;
        if (applied->output.protectedProcessIdentifiers == snapshot.protectedProcessIdentifiers) {
            protectedApplicationMaskWarningIssued_ = false;
            co_await pipeline->setProtectedApplicationMask(snapshot);
            co_return snapshot;
        }
        if (!protectedApplicationMaskWarningIssued_) {
            protectedApplicationMaskWarningIssued_ = true;
            warn("Protected application changed during filter refresh; display privacy remains active.");
        }
        co_return snapshot;
    }
    if (!protectedApplicationMaskWarningIssued_) {
        protectedApplicationMaskWarningIssued_ = true;
        warn("Protected application filtering could not be refreshed; display privacy remains active.");
    }
    co_return snapshot;
}

}  // namespace zentavo::core
