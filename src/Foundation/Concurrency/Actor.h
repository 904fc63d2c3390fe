#pragma once

#include "Foundation/Concurrency/TaskContext.h"
#include "Foundation/Concurrency/ThreadPool.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zentavo {

namespace detail {

template <typename T>
struct AwaitableResult {
    using type = T;
    static constexpr bool isAwaitable = false;
};
template <typename T, typename Executor>
struct AwaitableResult<asio::awaitable<T, Executor>> {
    using type = T;
    static constexpr bool isAwaitable = true;
};

template <typename Function>
using CallResult = typename AwaitableResult<std::invoke_result_t<Function&>>::type;

// Runs `fn` (which returns a value or an awaitable of one) inside a spawned coroutine
// and stores the value in `slot`. Values travel beside the spawn machinery rather than
// through it: it would default-construct the result type on its error path.
template <typename Function>
asio::awaitable<void> invokeInto(Function fn, std::shared_ptr<std::optional<CallResult<Function>>> slot) {
    if constexpr (AwaitableResult<std::invoke_result_t<Function&>>::isAwaitable) {
        slot->emplace(co_await fn());
    } else {
        slot->emplace(fn());
    }
}

template <typename Function>
asio::awaitable<void> invokeForVoid(Function fn) {
    if constexpr (AwaitableResult<std::invoke_result_t<Function&>>::isAwaitable) {
        co_await fn();
    } else {
        fn();
    }
}

}  // namespace detail

// Runs `fn` on `target` and resumes the caller on its own executor with the result or
// the exception. The caller's task (and with it its cancellation) travels along.
template <typename Function>
auto callOn(asio::any_io_executor target, Function fn) -> asio::awaitable<detail::CallResult<Function>> {
    using Result = detail::CallResult<Function>;
    const auto current = co_await asio::this_coro::executor;
    auto executor = withTaskContextOf(current, std::move(target));
    if constexpr (std::is_void_v<Result>) {
        co_await asio::co_spawn(executor, detail::invokeForVoid(std::move(fn)), asio::use_awaitable);
    } else {
        auto slot = std::make_shared<std::optional<Result>>();
        co_await asio::co_spawn(executor, detail::invokeInto(std::move(fn), slot), asio::use_awaitable);
        co_return std::move(**slot);
    }
}

// Compiler note (GCC 12, which must keep building the project beside clang): inside a coroutine,
// a lambda or aggregate created as a temporary in a statement that also contains
// co_await is destroyed twice. Captures of pointers, references and plain values are
// unharmed; anything that owns (a shared_ptr, a string, a Completion) is freed twice.
// Name such a lambda first:   auto op = [this, name] { ... };
//                             co_await actor.call(std::move(op));
//
// Base of objects whose state is touched only by their own operations, one at a time,
// on the object's strand. Operations are entered with call(); while an operation waits
// (co_await), the strand is free and another call may run: like the actors this code
// models, every operation re-checks what it owns after each wait.
class Actor {
public:
    explicit Actor(asio::any_io_executor base = sharedExecutor());
    virtual ~Actor() = default;
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    [[nodiscard]] asio::any_io_executor executor() const { return strand_; }

    // True on a thread that is running one of this actor's operations right now.
    [[nodiscard]] bool isCurrent() const noexcept { return strand_.running_in_this_thread(); }

    // Runs `fn` on the actor and resumes the caller on its own executor. `fn` returns a
    // value or an awaitable; it is invoked on the actor.
    template <typename Function>
    auto call(Function fn) const -> asio::awaitable<detail::CallResult<Function>> {
        return callOn(strand_, std::move(fn));
    }

private:
    asio::strand<asio::any_io_executor> strand_;
};

// One line for an entry point whose whole work is one member function run on the actor:
//   asio::awaitable<void> Recorder::pause(Time at) { return enter(*this, &Recorder::pauseOnActor, at); }
// `self` is owned by a shared_ptr (enable_shared_from_this); the operation keeps it alive and
// takes the arguments along. The callable is named here, in an ordinary function, so no
// coroutine ever holds it as a temporary (see the compiler note above).
template <typename Self, typename Member, typename... Args>
auto enter(Self& self, Member member, Args&&... args) {
    auto operation = [owner = self.shared_from_this(), member, ... values = std::forward<Args>(args)] {
        return std::invoke(member, *owner, values...);
    };
    return self.call(std::move(operation));
}

}  // namespace zentavo
