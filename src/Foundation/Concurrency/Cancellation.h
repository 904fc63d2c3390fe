#pragma once

#include "Foundation/Concurrency/TaskContext.h"
#include "Foundation/Time/ContinuousClock.h"
#include "Foundation/Error.h"

#include <asio/awaitable.hpp>

#include <chrono>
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

// Blocks for `duration` unless the token is triggered first, which throws
// CancellationError at once.
void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token);

}  // namespace zentavo
