#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/execution.hpp>
#include <asio/query.hpp>
#include <asio/require.hpp>
#include <asio/prefer.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zentavo {

// The cancellation state one task shares with everything it awaits, including the
// operations it enters on actors. Cancelling is cooperative: it sets a flag that
// checkCancellation() reads and fires the handlers that waits such as sleep() install
// so that they end at once. Always owned by a shared_ptr.
class TaskContext : public std::enable_shared_from_this<TaskContext> {
public:
    class Registration;

    TaskContext() = default;
    TaskContext(const TaskContext&) = delete;
    TaskContext& operator=(const TaskContext&) = delete;

    [[nodiscard]] bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // Sets the flag and runs every registered handler once, on the calling thread,
    // outside the internal lock. Later calls do nothing.
    void cancel();

    // Runs `handler` when the task is cancelled, or at once (on this thread) when it
    // already is. The handler must be quick and must not wait; it typically posts work
    // to the executor of the operation it interrupts.
    [[nodiscard]] Registration onCancel(std::function<void()> handler);

private:
    void unregister(std::uint64_t id) noexcept;

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> handlers_;
};

// Removes its handler when destroyed. A handler already running at that moment may
// still finish on the cancelling thread, so it must only hold shared state.
class TaskContext::Registration {
public:
    Registration() = default;
    Registration(std::weak_ptr<TaskContext> context, std::uint64_t id) : context_(std::move(context)), id_(id) {}
    Registration(Registration&& other) noexcept
        : context_(std::move(other.context_)), id_(std::exchange(other.id_, 0)) {}
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }

    void reset() noexcept;

private:
    std::weak_ptr<TaskContext> context_;
    std::uint64_t id_ = 0;
};

// An executor that runs work on an inner executor and carries the task context of the
// coroutines spawned on it. A coroutine finds its task through its own executor
// (`co_await asio::this_coro::executor`), so the context follows it into actor calls
// without any thread-local state.
class TaskExecutor {
public:
    TaskExecutor(asio::any_io_executor inner, std::shared_ptr<TaskContext> context)
        : inner_(std::move(inner)), context_(std::move(context)) {}

    [[nodiscard]] const std::shared_ptr<TaskContext>& context() const noexcept { return context_; }
    [[nodiscard]] const asio::any_io_executor& inner() const noexcept { return inner_; }

    template <typename Function>
    void execute(Function&& f) const {
        inner_.execute(std::forward<Function>(f));
    }

    [[nodiscard]] asio::execution_context& query(asio::execution::context_t) const noexcept {
        return asio::query(inner_, asio::execution::context);
    }

    [[nodiscard]] TaskExecutor require(asio::execution::blocking_t::never_t p) const {
        return {asio::require(inner_, p), context_};
    }

    // Offered only for properties the inner executor takes (the class is still incomplete here,
    // so the constraint names the inner executor alone).
    template <typename Property>
        requires requires(const asio::any_io_executor& e, const Property& p) { asio::prefer(e, p); }
    [[nodiscard]] TaskExecutor prefer(const Property& p) const {
        return {asio::prefer(inner_, p), context_};
    }

    friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
        return a.inner_ == b.inner_ && a.context_ == b.context_;
    }
    friend bool operator!=(const TaskExecutor& a, const TaskExecutor& b) noexcept { return !(a == b); }

private:
    asio::any_io_executor inner_;
    std::shared_ptr<TaskContext> context_;
};

// The task context carried by `executor`, or null for work that belongs to no task.
[[nodiscard]] std::shared_ptr<TaskContext> taskContextOf(const asio::any_io_executor& executor);

// `target` carrying the task context of `current`, if any: how work entered from a task
// on another executor stays part of that task.
[[nodiscard]] asio::any_io_executor withTaskContextOf(const asio::any_io_executor& current,
                                                      asio::any_io_executor target);

}  // namespace zentavo
