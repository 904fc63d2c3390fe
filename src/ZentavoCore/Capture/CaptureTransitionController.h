#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Concurrency/AsyncStream.h"
#include "Foundation/Concurrency/Task.h"
#include "ZentavoCore/Capture/AppliedCaptureFilter.h"
#include "ZentavoCore/Capture/CaptureFilterRecipe.h"
#include "ZentavoCore/Capture/CaptureTransitionResult.h"
#include "ZentavoCore/Capture/CaptureTransitionSnapshot.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zentavo::core {

// Turns a stream of filter wishes into an orderly sequence of applies:
// - every accepted request gets the next generation (1, 2, 3, …);
// - at most one request waits, the newest; the one it replaces is answered at once as
//   superseded and never applied, so a burst costs at most one further apply;
// - one apply runs at a time, in increasing generation order, outside the actor, so newer
//   submissions, snapshots and closing proceed while it runs;
// - a finished apply counts as applied only if its generation is still the newest and the
//   controller is still open; otherwise it is stale, with the reason (closing wins);
// - every request gets exactly one result, also published on `events()`;
// - closing discards the waiting request, lets the one in flight finish and rejects the rest.
// Callers keep the controller until closeAndDrain() has returned: a request still waiting when
// the controller is destroyed would never be answered.
template <class Recipe, class Output>
class CaptureTransitionController final : public Actor,
                                          public std::enable_shared_from_this<CaptureTransitionController<Recipe, Output>> {
public:
    using Request = CaptureTransitionRequest<Recipe>;
    using Result = CaptureTransitionResult<Output>;
    using Event = CaptureTransitionEvent<Recipe, Output>;
    using Submission = CaptureTransitionSubmission<Output>;
    // Returns the output or throws; the error's description becomes the failed result's message.
    using Apply = std::function<asio::awaitable<Output>(Request)>;

    static constexpr std::size_t eventBufferLimit = 128;

    [[nodiscard]] static std::shared_ptr<CaptureTransitionController> make(Apply apply);

    // The event stream, which keeps the newest 128 undelivered events and ends when the
    // controller is destroyed. It has one reader: the first call hands it out, later calls get
    // a stream that has already ended.
    [[nodiscard]] AsyncStream<Event> events();

    // Never waits for an apply.
    asio::awaitable<Submission> submit(Recipe recipe);
    // Returns once closed and no apply runs any more; an apply in flight is not cancelled.
    asio::awaitable<void> closeAndDrain();
    asio::awaitable<CaptureTransitionSnapshot> snapshot();

    explicit CaptureTransitionController(Apply apply);

private:
    using EventPair = std::pair<AsyncStream<Event>, typename AsyncStream<Event>::Continuation>;
    CaptureTransitionController(Apply apply, EventPair events);

    struct Entry {
        Request request;
        Completion<Result> completion;
    };

    Submission submitOnActor(Recipe recipe);
    void startWorkerIfNeeded();
    std::optional<Entry> takeNextOnActor();
    void finishApplyOnActor(const Entry& entry, std::optional<Output> output, const std::exception_ptr& error,
                            CaptureTransitionDuration duration);
    std::optional<Task<void>> closeOnActor();
    [[nodiscard]] CaptureTransitionSnapshot snapshotOnActor() const;
    [[nodiscard]] std::optional<CaptureTransitionStaleReason> currentStaleReason(std::uint64_t generation) const;
    void complete(const Entry& entry, Result result);
    static asio::awaitable<void> drain(std::shared_ptr<CaptureTransitionController> self);

    std::mutex eventsMutex_;
    std::optional<AsyncStream<Event>> events_;
    typename AsyncStream<Event>::Continuation eventContinuation_;
    Apply apply_;
    std::uint64_t nextGeneration_ = 0;
    std::optional<std::uint64_t> latestSubmittedGeneration_;
    std::optional<std::uint64_t> lastAppliedGeneration_;
    std::optional<std::uint64_t> lastCompletedGeneration_;
    std::optional<Entry> inFlight_;
    std::optional<Entry> pending_;
    std::optional<Task<void>> workerTask_;
    bool isClosed_ = false;
    std::int64_t appliedCount_ = 0;
    std::int64_t failedCount_ = 0;
    std::int64_t staleRequestCount_ = 0;
    std::int64_t staleCompletionCount_ = 0;
    std::int64_t supersededBeforeApplyCount_ = 0;
    std::int64_t discardedBeforeApplyCount_ = 0;
    std::int64_t rejectedSubmissionCount_ = 0;
    std::optional<CaptureTransitionDuration> lastApplyDuration_;
    CaptureTransitionDuration totalApplyDuration_{};
};

// The one controller of the system: filter recipes in, applied filters out.
extern template class CaptureTransitionController<CaptureFilterRecipe, AppliedCaptureFilter>;
using CaptureFilterTransitionController = CaptureTransitionController<CaptureFilterRecipe, AppliedCaptureFilter>;
using CaptureFilterTransitionResult = CaptureTransitionResult<AppliedCaptureFilter>;

}  // namespace zentavo::core
