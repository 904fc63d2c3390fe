/*
 * Replaces the content filter of a running visual stream so that frames from before the change
 * cannot pass as frames of the new filter. apply() moves the request onto the actor, transition()
 * does the work in a fixed order (hold, resolve, update the stream, rebind, reopen), and
 * applyOnActor() decides what becomes of the held gate when a step throws. Gate and guard are
 * reached through the bridge, so they are the same objects that judge the incoming samples.
 */
#include "ZentavoCore/Capture/ScreenCaptureFilterWorker.h"

#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Capture/CaptureEngineError.h"
#include "ZentavoCore/Capture/ScreenCaptureFilterFactory.h"

#include <algorithm>

namespace zentavo::core {

// An empty hostTime falls back to HostClock::now, so transition() can call hostTime_ without
// checking it.
ScreenCaptureFilterWorker::ScreenCaptureFilterWorker(std::shared_ptr<platform::CaptureStream> stream,
                                                     std::shared_ptr<StreamOutputBridge> bridge,
                                                     ApplicationProcessIdentity currentProcess,
                                                     std::shared_ptr<CaptureContentProviding> contentProvider,
                                                     HostTimeSource hostTime)
    : stream_(std::move(stream)),
      bridge_(std::move(bridge)),
      currentProcess_(std::move(currentProcess)),
      contentProvider_(std::move(contentProvider)),
      hostTime_(hostTime ? std::move(hostTime) : HostTimeSource(&HostClock::now)) {}

asio::awaitable<AppliedCaptureFilter> ScreenCaptureFilterWorker::apply(CaptureTransitionRequest<CaptureFilterRecipe> request) {
    auto operation = [this, request = std::move(request)]() mutable { return applyOnActor(std::move(request)); };
    co_return co_await call(std::move(operation));
}

asio::awaitable<AppliedCaptureFilter> ScreenCaptureFilterWorker::applyOnActor(
    CaptureTransitionRequest<CaptureFilterRecipe> request) {
    std::optional<AppliedCaptureFilter> applied;
    std::exception_ptr failure;
    // A coroutine may not co_await inside a catch handler, so the exception is parked here and the
    // gate is reopened after the handler has ended.
    try {
        applied.emplace(co_await transition(std::move(request)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (applied) {
        co_return std::move(*applied);
    }
    // Without a binding the gate stays as the failure left it: still held if completeTransition()
    // had not run, already open under the new generation if the last check threw.
    if (bridge_->protectedSampleGuard()->currentBinding()) {
        co_await bridge_->videoIngressGate()->cancelTransition();
    }
    std::rethrow_exception(failure);
}

asio::awaitable<AppliedCaptureFilter> ScreenCaptureFilterWorker::transition(
    CaptureTransitionRequest<CaptureFilterRecipe> request) {
    const auto& guard = bridge_->protectedSampleGuard();
    co_await bridge_->beginVideoTransition();
    const ShareableContent content = co_await contentProvider_->shareableContent();
    const DisplayIdentifierLookup lookup = [this](std::uint32_t displayID) {
        return contentProvider_->systemPersistentIdentifier(displayID);
    };
    auto resolved = ScreenCaptureFilterFactory::resolve(
        request.recipe, request.generation, ScreenCaptureFilterFactory::Context{content, currentProcess_, lookup});
    ScreenCaptureFilterFactory::excludeLaunchedProcesses(resolved, guard->state().pendingLaunchedProcessIdentifiers);
    co_await stream_->updateContentFilter(resolved.filter);
    // Read only after the stream has taken the filter, so frames timed earlier fall below the
    // gate's minimum. Guard and gate get the same value and therefore share one boundary.
    const RationalTime now = hostTime_();
    guard->updateBinding(resolved.protectedApplicationIdentities, resolved.protectedProcessIdentifiers, now);
    co_await bridge_->videoIngressGate()->completeTransition(request.generation, now);
    // Read afresh: a protected launch may have invalidated the binding since it was made.
    const auto bound = guard->currentBinding();
    // Each bound process must be among those the filter was resolved with: with 10, 20 and 30
    // resolved, a binding of 10 and 30 passes, while 10 and 40 throws. std::includes needs both
    // ranges sorted.
    if (!bound || !std::includes(resolved.protectedProcessIdentifiers.begin(), resolved.protectedProcessIdentifiers.end(),
                                 bound->begin(), bound->end())) {
        throw CaptureEngineError::protectedApplicationBindingIncomplete();
    }
    AppliedCaptureFilter applied = resolved.metadata;
    applied.protectedProcessIdentifiers = *bound;
    co_return applied;
}

}  // namespace zentavo::core
