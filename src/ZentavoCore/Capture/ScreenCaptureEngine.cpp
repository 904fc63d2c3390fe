/*
 * Takes a capture session down and serves the calls made while it runs, working on the shared
 * lifecycle and session fields from the actor. A stop and a failed start's rollback go through the
 * same steps: mark the lifecycle as stopping, close the bridges, close the transition controller,
 * stop the streams, drain the bridges, clear the fields and wake the waiters. The mark comes first
 * because it turns away new starts and filter updates while the later steps wait. Display changes
 * go from switchDisplay through updateCaptureFilter to the controller.
 */
#include "ZentavoCore/Capture/ScreenCaptureEngine.h"

#include "ZentavoCore/Capture/CaptureEngineError.h"

#include <array>

namespace zentavo::core {

ScreenCaptureEngine::ScreenCaptureEngine(ScreenCaptureEnvironment environment) : environment_(std::move(environment)) {}

ScreenCaptureEngine::Streams ScreenCaptureEngine::currentStreams() const { return streams_; }

// Sets both fields with no wait in between, so a stop that finds Stopping also finds the signal to
// wait on.
std::shared_ptr<CaptureOperationCompletion> ScreenCaptureEngine::beginTeardown(const Uuid& token) {
    auto completion = std::make_shared<CaptureOperationCompletion>();
    lifecycle_ = Stopping{token};
    shutdownCompletion_ = completion;
    return completion;
}

void ScreenCaptureEngine::closeBridges() {
    for (const auto& bridge : {streams_.visualBridge, streams_.audioBridge, streams_.liveAudioBridge}) {
        if (bridge) bridge->close();
    }
}

asio::awaitable<void> ScreenCaptureEngine::closeTransitionController() {
    // The local copy keeps the controller alive through the wait, even if the field is cleared
    // meanwhile.
    if (auto controller = transitionController_) {
        co_await controller->closeAndDrain();
    }
}

// Takes the streams by value, so they live until the last one has been asked to stop, whatever
// happens to the fields. A failure is kept and the loop goes on: if the relay and the visual
// stream both throw, the relay's error is returned.
asio::awaitable<std::exception_ptr> ScreenCaptureEngine::stopStreams(Streams streams) {
    std::exception_ptr first;
    const std::array<std::shared_ptr<platform::CaptureStream>, 3> order{streams.liveAudio, streams.audio, streams.visual};
    for (const auto& stream : order) {
        if (!stream) continue;
        try {
            co_await stream->stopCapture();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    co_return first;
}

asio::awaitable<void> ScreenCaptureEngine::drainBridges(Streams streams) {
    const std::array<std::shared_ptr<StreamOutputBridge>, 3> order{streams.visualBridge, streams.audioBridge,
                                                                   streams.liveAudioBridge};
    for (const auto& bridge : order) {
        if (bridge) co_await bridge->drain();
    }
}

// Resets the lifecycle together with the session objects and without a wait, so no other call on
// the actor sees an idle engine that still holds streams.
void ScreenCaptureEngine::releaseSession() {
    streams_ = Streams{};
    transitionController_.reset();
    transitionWorker_.reset();
    settings_.reset();
    lifecycle_ = Idle{};
}

void ScreenCaptureEngine::endTeardown(const std::shared_ptr<CaptureOperationCompletion>& completion) {
    // Dropped before it is finished, so a woken waiter does not find the signal of a teardown that
    // is over.
    shutdownCompletion_.reset();
    completion->finish();
}

asio::awaitable<void> ScreenCaptureEngine::rollBack(Uuid token) {
    const auto completion = beginTeardown(token);
    closeBridges();
    co_await closeTransitionController();
    const Streams streams = currentStreams();
    (void)co_await stopStreams(streams);  // a rollback reports the start's error, not these
    co_await drainBridges(streams);
    releaseSession();
    endTeardown(completion);
}

asio::awaitable<void> ScreenCaptureEngine::stop() {
    auto operation = [this] { return stopOnActor(); };
    co_await call(std::move(operation));
}

asio::awaitable<void> ScreenCaptureEngine::stopOnActor() {
    Uuid token;
    std::shared_ptr<CaptureOperationCompletion> interruptedStart;
    if (std::holds_alternative<Idle>(lifecycle_)) {
        co_return;
    }
    if (std::holds_alternative<Stopping>(lifecycle_)) {
        // The teardown in progress reports its own errors to its own caller.
        if (auto inProgress = shutdownCompletion_) {
            co_await inProgress->wait();
        }
        co_return;
    }
    if (const auto* starting = std::get_if<Starting>(&lifecycle_)) {
        // The token and the signal are copied out now because beginTeardown replaces the variant
        // that starting points into.
        token = starting->token;
        interruptedStart = startupCompletion_;
    } else {
        token = std::get<Running>(lifecycle_).token;
    }
    const auto completion = beginTeardown(token);
    closeBridges();
    co_await closeTransitionController();
    // Waiting here also means that no startCapture of that start is still under way when the
    // streams are stopped.
    if (interruptedStart) {
        // The start notices it lost the lifecycle at its next check and leaves its streams to us.
        co_await interruptedStart->wait();
    }
    const Streams streams = currentStreams();
    const std::exception_ptr firstError = co_await stopStreams(streams);
    co_await drainBridges(streams);
    if (lifecycle_ == Lifecycle(Stopping{token})) {
        releaseSession();
    }
    // Waiters are woken before the error is thrown; otherwise a second stop would wait forever
    // after a failed one.
    endTeardown(completion);
    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

asio::awaitable<CaptureFilterTransitionResult> ScreenCaptureEngine::updateCaptureFilter(CaptureFilterRecipe recipe) {
    // The lifecycle is looked at once, on entry; the result is awaited off the actor.
    auto submit = [this, recipe = std::move(recipe)]() mutable
        -> asio::awaitable<std::optional<CaptureTransitionSubmission<AppliedCaptureFilter>>> {
        // The controller is stored before the streams start, so the lifecycle test is what refuses
        // updates until all of them run.
        if (!std::holds_alternative<Running>(lifecycle_) || !transitionController_) {
            co_return std::nullopt;
        }
        auto controller = transitionController_;
        co_return co_await controller->submit(std::move(recipe));
    };
    const auto submission = co_await call(std::move(submit));
    if (!submission) {
        co_return TransitionFailed{0, CaptureEngineError::streamNotRunning().errorDescription(), std::nullopt, {}};
    }
    co_return co_await submission->result();
}

asio::awaitable<std::optional<CaptureTransitionSnapshot>> ScreenCaptureEngine::captureTransitionSnapshot() {
    auto read = [this]() -> asio::awaitable<std::optional<CaptureTransitionSnapshot>> {
        // Only a controller is needed, so a snapshot can also be had while the session starts or
        // stops.
        auto controller = transitionController_;
        if (!controller) {
            co_return std::nullopt;
        }
        co_return co_await controller->snapshot();
    };
    co_return co_await call(std::move(read));
}

asio::awaitable<std::shared_ptr<const void>> ScreenCaptureEngine::retainSampleGuards() {
    auto read = [this]() -> std::shared_ptr<const void> {
        // The vector shares ownership of the guards, and the untyped pointer still destroys it
        // correctly when the last holder lets go. It has to be taken before a teardown clears the
        // streams; with no session the answer is an empty vector, not null.
        auto guards = std::make_shared<std::vector<std::shared_ptr<ProtectedApplicationSampleGuard>>>();
        for (const auto& bridge : {streams_.visualBridge, streams_.audioBridge, streams_.liveAudioBridge}) {
            if (bridge) guards->push_back(bridge->protectedSampleGuard());
        }
        return guards;
    };
    co_return co_await call(std::move(read));
}

asio::awaitable<std::optional<ProcessIdentifierSet>> ScreenCaptureEngine::currentProtectedProcessIdentifiers() {
    auto read = [this]() -> std::optional<ProcessIdentifierSet> {
        if (!std::holds_alternative<Running>(lifecycle_) || !streams_.visualBridge) {
            return std::nullopt;
        }
        const auto state = streams_.visualBridge->protectedSampleGuard()->state();
        // An invalidated guard gives no set, since its bound processes may no longer be the
        // current ones.
        if (state.invalidatedByLifecycleEvent) {
            return std::nullopt;
        }
        return state.boundProcessIdentifiers;
    };
    co_return co_await call(std::move(read));
}

asio::awaitable<void> ScreenCaptureEngine::switchDisplay(DisplayIdentity identity, bool includeRecorderWindows) {
    if (!identity.lastKnownDisplayID) {
        throw CaptureEngineError::invalidFilterRecipe();
    }
    auto protectedApplications = [this] {
        return settings_ ? settings_->protectedApplicationIdentities() : std::vector<ApplicationIdentity>{};
    };
    CaptureFilterRecipe recipe;
    recipe.target = capture_target::Display{*identity.lastKnownDisplayID};
    recipe.includeRecorderWindows = includeRecorderWindows;
    recipe.expectedDisplayIdentity = identity;
    recipe.protectedApplications = co_await call(std::move(protectedApplications));
    // A stop can come in between the two actor calls; the update then returns a failure, which is
    // thrown below as filterUpdateFailed.
    const auto result = co_await updateCaptureFilter(std::move(recipe));
    if (std::holds_alternative<TransitionApplied<AppliedCaptureFilter>>(result)) {
        co_return;
    }
    if (const auto* failed = std::get_if<TransitionFailed>(&result)) {
        throw CaptureEngineError::filterUpdateFailed(failed->message);
    }
    throw CaptureEngineError::transitionDiscarded();
}

asio::awaitable<ScreenCaptureEngine::Summary> ScreenCaptureEngine::summary() {
    auto read = [this] {
        Summary summary;
        summary.phase = std::holds_alternative<Starting>(lifecycle_)  ? Phase::starting
                        : std::holds_alternative<Running>(lifecycle_) ? Phase::running
                        : std::holds_alternative<Stopping>(lifecycle_) ? Phase::stopping
                                                                       : Phase::idle;
        // A stream or its bridge alone is enough, so a half-released pair still shows up.
        summary.holdsVisualStream = streams_.visual != nullptr || streams_.visualBridge != nullptr;
        summary.holdsAudioStream = streams_.audio != nullptr || streams_.audioBridge != nullptr;
        summary.holdsLiveAudioStream = streams_.liveAudio != nullptr || streams_.liveAudioBridge != nullptr;
        summary.holdsTransitionMachinery = transitionController_ != nullptr || transitionWorker_ != nullptr;
        summary.holdsSettings = settings_.has_value();
        summary.holdsStartupCompletion = startupCompletion_ != nullptr;
        summary.holdsShutdownCompletion = shutdownCompletion_ != nullptr;
        return summary;
    };
    co_return co_await call(std::move(read));
}

}  // namespace zentavo::core
