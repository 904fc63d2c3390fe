#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace zentavo {

// An event loop driven by the calling thread, for tests and for tools that have no GUI
// loop: the main actor of a test runs here, and the test decides when work happens.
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
        bool finished = false;
        std::exception_ptr error;
        if constexpr (std::is_void_v<T>) {
            asio::co_spawn(context_, std::move(work), [&](std::exception_ptr e) {
                error = e;
                finished = true;
            });
            waitFor(finished, timeout);
            if (error) {
                std::rethrow_exception(error);
            }
        } else {
            std::optional<T> result;
            asio::co_spawn(context_, wrap(std::move(work)), [&](std::exception_ptr e, std::optional<T> value) {
                error = e;
                result = std::move(value);
                finished = true;
            });
            waitFor(finished, timeout);
            if (error) {
                std::rethrow_exception(error);
            }
            return std::move(*result);
        }
    }

private:
    template <typename T>
    static asio::awaitable<std::optional<T>> wrap(asio::awaitable<T> work) {
        co_return std::optional<T>(co_await std::move(work));
    }
    void waitFor(const bool& finished, std::chrono::nanoseconds timeout);

    asio::io_context context_;
};

}  // namespace zentavo
