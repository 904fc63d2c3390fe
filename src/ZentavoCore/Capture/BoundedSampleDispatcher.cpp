/*
 * Admits samples under a lock and handles them in a chain of tasks, each waiting for the one
 * before it. submit counts a sample in and makes its task the new tail; the task calls the
 * consumer and then counts the sample out. The lock guards the counters, the flags and the tail,
 * and is not held while a handler runs. Reports of dropped video and audio overflow run in tasks
 * of their own, outside the chain.
 */
#include "ZentavoCore/Capture/BoundedSampleDispatcher.h"

#include "Foundation/Concurrency/Cancellation.h"

namespace zentavo::core {

Task<void> startTask(std::function<asio::awaitable<void>()> body, asio::any_io_executor executor) {
    // A lambda coroutine's captures live in the lambda object, not in the coroutine frame, so the
    // object has to outlive the run; it is moved into spawn rather than left on this stack.
    auto deferred = [body = std::move(body)]() -> asio::awaitable<void> {
        co_await yieldNow();
        co_await body();
    };
    return Task<void>::spawn(std::move(deferred), std::move(executor));
}

void notifyInNewTask(const CaptureMessageHandler& handler, std::string message) {
    if (!handler) {
        return;
    }
    // Takes its own copy of the handler and the message, since the caller's arguments may be gone
    // when the task runs.
    auto body = [handler, message = std::move(message)]() -> asio::awaitable<void> { co_await handler(message); };
    startTask(std::move(body));
}

namespace {

void signalInNewTask(const CaptureSignalHandler& handler) {
    if (!handler) {
        return;
    }
    auto body = [handler]() -> asio::awaitable<void> { co_await handler(); };
    startTask(std::move(body));
}

}  // namespace

std::shared_ptr<BoundedSampleDispatcher> BoundedSampleDispatcher::make(CapturedSampleHandler handler,
                                                                       CaptureSignalHandler droppedVideoHandler,
                                                                       CaptureMessageHandler fatalErrorHandler) {
    return std::make_shared<BoundedSampleDispatcher>(
        Passkey{}, Handlers{std::move(handler), std::move(droppedVideoHandler), std::move(fatalErrorHandler)});
}

BoundedSampleDispatcher::BoundedSampleDispatcher(Passkey, Handlers handlers)
    : handlers_(std::make_shared<const Handlers>(std::move(handlers))) {}

void BoundedSampleDispatcher::submit(CapturedSample sample) {
    std::unique_lock lock(lock_);
    if (!acceptsSamples_) {
        return;
    }
    if (sample.type == CapturedMediaType::video) {
        // With three frames in flight the fourth is dropped, but the intake stays open and takes
        // video again once one completes.
        if (videoInFlight_ >= videoLimit) {
            lock.unlock();
            signalInNewTask(handlers_->droppedVideo);
            return;
        }
        ++videoInFlight_;
    } else {
        if (audioInFlight_ >= audioLimit) {
            // Reached by the 129th audio sample in flight. It closes the intake for video as well,
            // and nothing here opens it again.
            acceptsSamples_ = false;
            const bool report = !reportedAudioOverflow_;
            reportedAudioOverflow_ = true;
            lock.unlock();
            if (report) {
                notifyInNewTask(handlers_->fatalError, std::string(overflowMessage));
            }
            return;
        }
        ++audioInFlight_;
    }
    // Chained to the previous sample's task while still under the lock, so the consumer sees
    // samples exactly in acceptance order.
    auto previous = processingTail_;
    // The task shares the handlers but holds the dispatcher weakly: accepted samples still reach
    // the consumer after the dispatcher is gone, and the stored tail doesn't keep its own
    // dispatcher alive.
    auto body = [previous = std::move(previous), handlers = handlers_, sample = std::move(sample),
                 dispatcher = weak_from_this()]() mutable -> asio::awaitable<void> {
        co_await handle(std::move(previous), std::move(handlers), std::move(sample), std::move(dispatcher));
    };
    processingTail_ = startTask(std::move(body), mediaExecutor());
}

asio::awaitable<void> BoundedSampleDispatcher::handle(std::optional<Task<void>> previous,
                                                      std::shared_ptr<const Handlers> handlers, CapturedSample sample,
                                                      std::weak_ptr<BoundedSampleDispatcher> dispatcher) {
    if (previous) {
        co_await previous->finished();
        previous.reset();  // no chain of finished tasks kept alive behind a long recording
    }
    // Read before the sample is moved away, because complete needs it afterwards.
    const CapturedMediaType type = sample.type;
    try {
        co_await handlers->sample(std::move(sample));
    } catch (...) {
        // A consumer failure must not stall the samples behind it; the consumer reports its own
        // failures.
    }
    // Also reached after the consumer threw. Without this, three failed frames would use up the
    // video limit for good.
    if (auto self = dispatcher.lock()) {
        self->complete(type);
    }
}

void BoundedSampleDispatcher::complete(CapturedMediaType type) {
    std::lock_guard lock(lock_);
    auto& count = type == CapturedMediaType::video ? videoInFlight_ : audioInFlight_;
    if (count > 0) {
        --count;
    }
}

void BoundedSampleDispatcher::close() {
    std::lock_guard lock(lock_);
    // The tail is left in place, so drain can still wait for what was accepted.
    acceptsSamples_ = false;
}

std::optional<Task<void>> BoundedSampleDispatcher::processingTail() const {
    std::lock_guard lock(lock_);
    return processingTail_;
}

asio::awaitable<void> BoundedSampleDispatcher::drain() {
    // Waiting for the last task covers the earlier ones, as each waits for its predecessor. The
    // tail is a snapshot: samples accepted after this line aren't waited for unless close came
    // first.
    const auto tail = processingTail();
    if (tail) {
        co_await tail->finished();
    }
}

BoundedSampleDispatcher::Counts BoundedSampleDispatcher::counts() const {
    std::lock_guard lock(lock_);
    return Counts{videoInFlight_, audioInFlight_, acceptsSamples_};
}

}  // namespace zentavo::core
