/*
 * Lets coroutines and plain blocking code stop early by throwing CancellationError. Coroutines
 * reach their TaskContext through their executor, and one without a context counts as not
 * cancelled. Blocking code passes a std::stop_token instead.
 */
#include "Foundation/Concurrency/Cancellation.h"

#include "Foundation/Concurrency/Suspension.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace zentavo {

asio::awaitable<std::shared_ptr<TaskContext>> currentTaskContext() {
    co_return taskContextOf(co_await asio::this_coro::executor);
}

asio::awaitable<bool> isCancelled() {
    const auto context = taskContextOf(co_await asio::this_coro::executor);
    co_return context && context->isCancelled();
}

asio::awaitable<void> checkCancellation() {
    const auto context = taskContextOf(co_await asio::this_coro::executor);
    if (context && context->isCancelled()) {
        throw CancellationError();
    }
}

asio::awaitable<void> yieldNow() {
    auto executor = co_await asio::this_coro::executor;
    // asio::post never runs its handler inline, so the coroutine really goes back through the
    // executor.
    co_await asio::post(executor, asio::use_awaitable);
}

asio::awaitable<void> sleep(std::chrono::nanoseconds duration) {
    co_await sleepUntil(std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration));
}

asio::awaitable<void> sleepUntil(std::chrono::steady_clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    const auto context = taskContextOf(executor);
    if (context && context->isCancelled()) {
        throw CancellationError();
    }
    // Shared, because a posted cancel may still hold the timer after this frame has gone.
    auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
    TaskContext::Registration registration;
    if (context) {
        // The handler runs on the cancelling thread; the timer may only be touched on the
        // coroutine's own (serial) executor, so the cancel is posted there.
        registration = context->onCancel([timer, executor] {
            postFromAnyThread(executor, [timer] { timer->cancel(); });
        });
    }
    asio::error_code ignored;
    // An aborted wait would throw asio's own error; it is swallowed here and the context is asked
    // below.
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    registration.reset();
    // Checked even if the deadline was reached, so a cancellation arriving at the same moment
    // still throws.
    if (context && context->isCancelled()) {
        throw CancellationError();
    }
}

asio::awaitable<void> sleepUntil(ContinuousClock::Instant deadline) {
    // A deadline 2 s in the past gives -2 s, raised to 0; sleep() still checks for cancellation.
    co_await sleep(std::max(deadline - ContinuousClock::now(), std::chrono::nanoseconds(0)));
}

void throwIfCancelled(const std::stop_token& token) {
    if (token.stop_requested()) {
        throw CancellationError();
    }
}

void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    // The constant false predicate ignores spurious wake-ups, leaving only the timeout or a stop
    // request to end the wait. The local mutex protects no data; the wait merely requires a lock.
    wakeUp.wait_for(lock, token, duration, [] { return false; });
    throwIfCancelled(token);
}

}  // namespace zentavo
