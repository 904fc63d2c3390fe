#pragma once

#include "Foundation/Concurrency/TaskContext.h"
#include "Foundation/Time/ContinuousClock.h"
#include "Foundation/Error.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>

namespace zentavo {

// The task the calling coroutine belongs to, or null outside any task.
asio::awaitable<std::shared_ptr<TaskContext>> currentTaskContext();

// Whether the calling coroutine's task has been cancelled (false outside a task).
asio::awaitable<bool> isCancelled();

// Throws CancellationError when the calling coroutine's task has been cancelled.
asio::awaitable<void> checkCancellation();

// Gives other work on the caller's executor a turn before continuing.
asio::awaitable<void> yieldNow();

// Suspends for `duration` on the monotonic clock. Ends at once with CancellationError
// when the task is (or becomes) cancelled; a non-positive duration still checks.
asio::awaitable<void> sleep(std::chrono::nanoseconds duration);
asio::awaitable<void> sleepUntil(std::chrono::steady_clock::time_point deadline);
// Until a continuous-clock deadline; the remaining time is measured now, so time the
// machine spends asleep during the wait is not made up.
asio::awaitable<void> sleepUntil(ContinuousClock::Instant deadline);

// Blocking engines (plain functions running on their own thread) take a stop_token.
void throwIfCancelled(const std::stop_token& token);

// For a long walk of short steps: called once a step, it looks at `token` every `period` steps,
// so a stop ends the walk within that many and a step pays one count for it. Holds `token` by
// reference: it lives no longer than the walk's caller.
class PeriodicStopCheck {
public:
    explicit PeriodicStopCheck(const std::stop_token& token, std::size_t period = 1024) : token_(token), period_(period) {}
    void operator()() {
        if (++steps_ == period_) {
            steps_ = 0;
            throwIfCancelled(token_);
        }
    }

private:
    const std::stop_token& token_;
    std::size_t period_;
    std::size_t steps_ = 0;
};

// Blocks for `duration` unless the token is triggered first, which throws
// CancellationError at once.
void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token);

}  // namespace zentavo
