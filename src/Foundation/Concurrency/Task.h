#pragma once

#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/TaskContext.h"
#include "Foundation/Concurrency/ThreadPool.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace zentavo {

// A spawned coroutine with a handle: it can be cancelled (cooperatively: sleeps end at
// once, checkCancellation() throws) and its result awaited by any number of waiters.
// Dropping every handle neither cancels nor stops the task.
template <typename T = void>
class Task {
public:
    // Starts `body` on a serial view of `executor` (the shared pool by default). Pass an
    // actor's executor to run the task on that actor.
    static Task spawn(asio::awaitable<T> body, asio::any_io_executor executor = sharedExecutor()) {
        Task task;
        TaskExecutor taskExecutor(asio::make_strand(std::move(executor)), task.context_);
        asio::co_spawn(asio::any_io_executor(taskExecutor), run(std::move(body), task.completion_),
                       asio::detached);
        return task;
    }

    // Starts the coroutine that `body` returns, keeping `body` (a lambda and its captures)
    // alive as long as the coroutine runs. Prefer this to spawning `lambda()`: the
    // temporary lambda would be gone before the coroutine reads its captures.
    template <typename Function>
        requires std::is_invocable_r_v<asio::awaitable<T>, Function&>
    static Task spawn(Function body, asio::any_io_executor executor = sharedExecutor()) {
        return spawn(keepingAlive(std::move(body)), std::move(executor));
    }

    void cancel() const { context_->cancel(); }
    [[nodiscard]] bool isCancelled() const noexcept { return context_->isCancelled(); }
    [[nodiscard]] bool isFinished() const { return completion_.isResolved(); }
    [[nodiscard]] const std::shared_ptr<TaskContext>& context() const noexcept { return context_; }

    // The task's result; rethrows what the task threw (CancellationError when it ended
    // through cancellation).
    asio::awaitable<T> value() const { return completion_.value(); }

    // Waits until the task has ended, whatever its outcome.
    asio::awaitable<void> finished() const {
        auto completion = completion_;
        try {
            co_await completion.value();
        } catch (...) {
        }
    }

private:
    Task() : context_(std::make_shared<TaskContext>()) {}

    template <typename Function>
    static asio::awaitable<T> keepingAlive(Function body) {
        co_return co_await body();
    }

    static asio::awaitable<void> run(asio::awaitable<T> body, Completion<T> completion) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(body);
                completion.resolve();
            } else {
                completion.resolve(co_await std::move(body));
            }
        } catch (...) {
            completion.fail(std::current_exception());
        }
    }

    std::shared_ptr<TaskContext> context_;
    Completion<T> completion_;
};

}  // namespace zentavo
