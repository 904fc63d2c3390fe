#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace zentavo {

// Runs a blocking function on one of the process's blocking-work threads (blockingThreadCount()
// of them, named "zentavo-block"), so that no executor is held up, and resumes the caller on
// its own executor with the outcome. Calls beyond the threads wait their turn in order, so the
// work must be bounded in time and must not wait for other blocking work. Cancelling the
// caller's task requests a stop through the function's stop_token; the function decides when
// to honour it (typically by throwing CancellationError).
asio::awaitable<void> runBlockingVoid(std::function<void(std::stop_token)> work);

// How many blocking functions run at once at most.
[[nodiscard]] std::size_t blockingThreadCount();

// The blocking-work threads' executor, for work scheduled there directly (a timer whose
// handler writes a file). The same rules hold: bounded in time, never waiting for other
// blocking work.
[[nodiscard]] asio::any_io_executor blockingExecutor();

namespace detail {

// The coroutine half of runBlocking: the outcome slot and the type-erased body come in
// already built, so its frame holds only those two.
template <typename Result>
asio::awaitable<Result> runBlockingInto(std::shared_ptr<std::optional<Result>> result,
                                        std::function<void(std::stop_token)> body) {
    co_await runBlockingVoid(std::move(body));
    co_return std::move(**result);
}

}  // namespace detail

// A plain function, not a coroutine: it wraps the callable into a std::function once and
// hands it to the coroutine above. Under GCC 12 a caller that awaits it must still pass a
// named callable (`auto work = [...]{...}; co_await runBlocking(std::move(work));`): GCC 12
// destroys a lambda temporary built in the co_await statement twice, whatever takes it.
template <typename Function>
auto runBlocking(Function work) -> asio::awaitable<std::invoke_result_t<Function&, std::stop_token>> {
    using Result = std::invoke_result_t<Function&, std::stop_token>;
    if constexpr (std::is_void_v<Result>) {
        std::function<void(std::stop_token)> body = std::move(work);
        return runBlockingVoid(std::move(body));
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        std::function<void(std::stop_token)> body = [result, work = std::move(work)](std::stop_token token) mutable {
            result->emplace(work(std::move(token)));
        };
        return detail::runBlockingInto<Result>(std::move(result), std::move(body));
    }
}

}  // namespace zentavo
