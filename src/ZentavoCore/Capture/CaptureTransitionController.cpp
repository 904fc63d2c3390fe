#include "ZentavoCore/Capture/CaptureTransitionController.h"

#include "ZentavoCore/Capture/CaptureEngineError.h"
#include "ZentavoCore/Capture/CaptureHandlers.h"

namespace zentavo::core {

namespace {

template <class Event>
std::pair<AsyncStream<Event>, typename AsyncStream<Event>::Continuation> makeEventStream() {
    return AsyncStream<Event>::make(BufferingPolicy::bufferingNewest(128));
}

}  // namespace

template <class Recipe, class Output>
CaptureTransitionController<Recipe, Output>::CaptureTransitionController(Apply apply)
    : CaptureTransitionController(std::move(apply), makeEventStream<Event>()) {}

template <class Recipe, class Output>
CaptureTransitionController<Recipe, Output>::CaptureTransitionController(Apply apply, EventPair events)
    : events_(std::move(events.first)), eventContinuation_(std::move(events.second)), apply_(std::move(apply)) {}

template <class Recipe, class Output>
std::shared_ptr<CaptureTransitionController<Recipe, Output>> CaptureTransitionController<Recipe, Output>::make(
    Apply apply) {
    return std::make_shared<CaptureTransitionController>(std::move(apply));
}

template <class Recipe, class Output>
AsyncStream<typename CaptureTransitionController<Recipe, Output>::Event>
CaptureTransitionController<Recipe, Output>::events() {
    std::lock_guard lock(eventsMutex_);
    if (events_) {
        auto stream = std::move(*events_);
        events_.reset();
        return stream;
    }
    auto [ended, continuation] = makeEventStream<Event>();
    continuation.finish();
    return std::move(ended);
}

template <class Recipe, class Output>
asio::awaitable<typename CaptureTransitionController<Recipe, Output>::Submission>
CaptureTransitionController<Recipe, Output>::submit(Recipe recipe) {
    auto operation = [this, recipe = std::move(recipe)]() mutable { return submitOnActor(std::move(recipe)); };
    co_return co_await call(std::move(operation));
}

template <class Recipe, class Output>
typename CaptureTransitionController<Recipe, Output>::Submission
CaptureTransitionController<Recipe, Output>::submitOnActor(Recipe recipe) {
    Completion<Result> completion;
    if (isClosed_) {
        ++rejectedSubmissionCount_;
        completion.resolve(TransitionRejectedClosed{});
        eventContinuation_.yield(TransitionRejectedAfterClose<Recipe>{std::move(recipe)});
        return Submission{std::nullopt, completion};
    }
    const std::uint64_t generation = ++nextGeneration_;
    latestSubmittedGeneration_ = generation;
    if (pending_) {
        Entry replaced = std::move(*pending_);
        pending_.reset();
        ++supersededBeforeApplyCount_;
        ++staleRequestCount_;
        complete(replaced, TransitionSupersededBeforeApply{replaced.request.generation, generation});
    }
    pending_.emplace(Entry{Request{generation, std::move(recipe)}, completion});
    startWorkerIfNeeded();
    return Submission{generation, completion};
}

template <class Recipe, class Output>
void CaptureTransitionController<Recipe, Output>::startWorkerIfNeeded() {
    if (workerTask_) {
        return;
    }
    // The worker holds the controller only weakly until it runs; while it drains, the request
    // in flight keeps the controller alive.
    std::weak_ptr<CaptureTransitionController> weak = this->weak_from_this();
    auto body = [weak]() -> asio::awaitable<void> {
        if (auto self = weak.lock()) {
            co_await drain(std::move(self));
        }
    };
    workerTask_ = startTask(std::move(body));
}

template <class Recipe, class Output>
asio::awaitable<void> CaptureTransitionController<Recipe, Output>::drain(std::shared_ptr<CaptureTransitionController> self) {
    for (;;) {
        auto take = [self] { return self->takeNextOnActor(); };
        std::optional<Entry> entry = co_await self->call(std::move(take));
        if (!entry) {
            co_return;
        }
        std::optional<Output> output;
        std::exception_ptr error;
        const auto started = ContinuousClock::now();
        try {
            output.emplace(co_await self->apply_(entry->request));
        } catch (...) {
            error = std::current_exception();
        }
        const auto duration = ContinuousClock::now() - started;
        auto finish = [self, &entry, &output, &error, duration] {
            self->finishApplyOnActor(*entry, std::move(output), error, duration);
        };
        co_await self->call(std::move(finish));
    }
}

template <class Recipe, class Output>
std::optional<typename CaptureTransitionController<Recipe, Output>::Entry>
CaptureTransitionController<Recipe, Output>::takeNextOnActor() {
    if (isClosed_ || !pending_) {
        workerTask_.reset();
        return std::nullopt;
    }
    inFlight_ = std::move(*pending_);
    pending_.reset();
    return inFlight_;
}

template <class Recipe, class Output>
void CaptureTransitionController<Recipe, Output>::finishApplyOnActor(const Entry& entry, std::optional<Output> output,
                                                                     const std::exception_ptr& error,
                                                                     CaptureTransitionDuration duration) {
    const std::uint64_t generation = entry.request.generation;
    lastApplyDuration_ = duration;
    totalApplyDuration_ += duration;
    lastCompletedGeneration_ = generation;
    const auto staleReason = currentStaleReason(generation);
    Result result = TransitionRejectedClosed{};
    if (output && !staleReason) {
        ++appliedCount_;
        lastAppliedGeneration_ = generation;
        result = TransitionApplied<Output>{generation, std::move(*output), duration};
    } else if (output) {
        ++staleCompletionCount_;
        ++staleRequestCount_;
        result = TransitionStale<Output>{generation, std::move(*output), *staleReason, duration};
    } else {
        ++failedCount_;
        if (staleReason) {
            ++staleCompletionCount_;
            ++staleRequestCount_;
        }
        result = TransitionFailed{generation, errorDescription(error), staleReason, duration};
    }
    complete(entry, std::move(result));
    inFlight_.reset();
}

template <class Recipe, class Output>
std::optional<CaptureTransitionStaleReason> CaptureTransitionController<Recipe, Output>::currentStaleReason(
    std::uint64_t generation) const {
    if (isClosed_) {
        return TransitionControllerClosed{};
    }
    if (latestSubmittedGeneration_ && *latestSubmittedGeneration_ != generation) {
        return TransitionSupersededBy{*latestSubmittedGeneration_};
    }
    return std::nullopt;
}

template <class Recipe, class Output>
void CaptureTransitionController<Recipe, Output>::complete(const Entry& entry, Result result) {
    entry.completion.resolve(result);
    eventContinuation_.yield(TransitionCompleted<Recipe, Output>{entry.request, std::move(result)});
}

template <class Recipe, class Output>
asio::awaitable<void> CaptureTransitionController<Recipe, Output>::closeAndDrain() {
    auto close = [this] { return closeOnActor(); };
    std::optional<Task<void>> worker = co_await call(std::move(close));
    if (worker) {
        co_await worker->finished();
    }
}

template <class Recipe, class Output>
std::optional<Task<void>> CaptureTransitionController<Recipe, Output>::closeOnActor() {
    if (!isClosed_) {
        isClosed_ = true;
        if (pending_) {
            Entry discarded = std::move(*pending_);
            pending_.reset();
            ++discardedBeforeApplyCount_;
            ++staleRequestCount_;
            complete(discarded, TransitionDiscardedBeforeApply{discarded.request.generation,
                                                               CaptureTransitionDiscardReason::controllerClosed});
        }
    }
    return workerTask_;
}

template <class Recipe, class Output>
asio::awaitable<CaptureTransitionSnapshot> CaptureTransitionController<Recipe, Output>::snapshot() {
    auto read = [this] { return snapshotOnActor(); };
    co_return co_await call(std::move(read));
}

template <class Recipe, class Output>
CaptureTransitionSnapshot CaptureTransitionController<Recipe, Output>::snapshotOnActor() const {
    CaptureTransitionSnapshot snapshot;
    snapshot.latestSubmittedGeneration = latestSubmittedGeneration_;
    snapshot.lastAppliedGeneration = lastAppliedGeneration_;
    snapshot.lastCompletedGeneration = lastCompletedGeneration_;
    if (inFlight_) snapshot.inFlightGeneration = inFlight_->request.generation;
    if (pending_) snapshot.pendingGeneration = pending_->request.generation;
    snapshot.appliedCount = appliedCount_;
    snapshot.failedCount = failedCount_;
    snapshot.staleRequestCount = staleRequestCount_;
    snapshot.staleCompletionCount = staleCompletionCount_;
    snapshot.supersededBeforeApplyCount = supersededBeforeApplyCount_;
    snapshot.discardedBeforeApplyCount = discardedBeforeApplyCount_;
    snapshot.rejectedSubmissionCount = rejectedSubmissionCount_;
    snapshot.lastApplyDuration = lastApplyDuration_;
    snapshot.totalApplyDuration = totalApplyDuration_;
    snapshot.isClosed = isClosed_;
    return snapshot;
}

template class CaptureTransitionController<CaptureFilterRecipe, AppliedCaptureFilter>;

}  // namespace zentavo::core
