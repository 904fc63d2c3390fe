#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace zentavo {

// An event loop driven by the calling thread, for tests and for tools that have no GUI
// loop: the main actor of a test runs here, and the test decides when work happens.
// Other threads hand it work with postFromAnyThread() (Suspension.h), which keeps the
// loop from being destroyed while their post is still returning.
class DrivenLoop {
public:
    DrivenLoop();
    // Waits until nothing holds the loop any more (runUntilReleased): work that another thread
    // still does for it ends by posting here, also when a wait for it timed out.
    ~DrivenLoop();
    DrivenLoop(const DrivenLoop&) = delete;
    DrivenLoop& operator=(const DrivenLoop&) = delete;

    [[nodiscard]] asio::any_io_executor executor() { return context_->get_executor(); }
    [[nodiscard]] asio::io_context& context() noexcept { return *context_; }

    // Runs handlers that are ready now, and those they make ready, until none is left.
    // Pending timers and work on other threads are not waited for. Returns the count.
    std::size_t runUntilIdle();

    // Runs handlers until `done()` holds; false when `timeout` passed first (a safety
    // net, not a way to wait for time to pass).
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::nanoseconds timeout = std::chrono::seconds(30));

    // Runs handlers until nothing holds the loop: none ready, no timer pending, and no work on
    // another thread that will deliver its result here (an operation on an actor or a pool that
    // a timed-out runToCompletion left running). False when `timeout` passed first.
    bool runUntilReleased(std::chrono::nanoseconds timeout);

    // Spawns `work` on this loop and runs the loop until it has finished; returns its
    // value or rethrows its exception. Throws std::runtime_error on timeout.
    template <typename T>
    T runToCompletion(asio::awaitable<T> work, std::chrono::nanoseconds timeout = std::chrono::seconds(30)) {
        // Shared, so a completion that arrives after a timeout has somewhere to go.
        auto outcome = std::make_shared<Outcome<T>>();
        asio::co_spawn(*context_, capture(std::move(work), outcome), [outcome](std::exception_ptr e) {
            outcome->error = e;
            outcome->finished = true;
        });
        waitFor(outcome->finished, timeout);
        if (outcome->error) {
            std::rethrow_exception(outcome->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*outcome->value);
        }
    }

private:
    template <typename T>
    struct Outcome {
        bool finished = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, char, T>> value;
    };

    template <typename T>
    static asio::awaitable<void> capture(asio::awaitable<T> work, std::shared_ptr<Outcome<T>> outcome) {
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(work);
            } else {
                outcome->value.emplace(co_await std::move(work));
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Work that finished on another executor would otherwise end this coroutine, and
        // release its hold on the loop, on that executor's thread: the loop's owner may see the
        // hold gone and destroy the loop while that thread is still inside the release.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        if (error) std::rethrow_exception(error);
    }
    void waitFor(const bool& finished, std::chrono::nanoseconds timeout);

    // Owned through a pointer only so that a loop still held when it goes can be left to the
    // process instead of being destroyed under a thread that will post to it.
    std::unique_ptr<asio::io_context> context_ = std::make_unique<asio::io_context>();
};

}  // namespace zentavo
