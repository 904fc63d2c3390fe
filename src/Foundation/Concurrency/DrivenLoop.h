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
    DrivenLoop() = default;
    ~DrivenLoop();
    DrivenLoop(const DrivenLoop&) = delete;
    DrivenLoop& operator=(const DrivenLoop&) = delete;

    [[nodiscard]] asio::any_io_executor executor() { return context_.get_executor(); }
    [[nodiscard]] asio::io_context& context() noexcept { return context_; }

    // Runs handlers that are ready now, and those they make ready, until none is left.
    // Pending timers and work on other threads are not waited for. Returns the count.
    std::size_t runUntilIdle();

    // Runs handlers until `done()` holds; false when `timeout` passed first (a safety
    // net, not a way to wait for time to pass).
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::nanoseconds timeout = std::chrono::seconds(30));

    // Spawns `work` on this loop and runs the loop until it has finished; returns its
    // value or rethrows its exception. Throws std::runtime_error on timeout.
    template <typename T>
    T runToCompletion(asio::awaitable<T> work, std::chrono::nanoseconds timeout = std::chrono::seconds(30)) {
        // Shared, so a completion that arrives after a timeout has somewhere to go.
        auto outcome = std::make_shared<Outcome<T>>();
        asio::co_spawn(context_, capture(std::move(work), outcome), [outcome](std::exception_ptr e) {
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

    asio::io_context context_;
};

}  // namespace zentavo
