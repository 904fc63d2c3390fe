#pragma once

#include "Foundation/Concurrency/Suspension.h"
#include "Foundation/Error.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zentavo {

// Raised by the checked form of a one-shot completion that is resumed a second time:
// the caller has a logic fault, and the first outcome stays in force.
class CompletionMisuseError final : public Error {
public:
    explicit CompletionMisuseError(std::string what) : what_(std::move(what)) {}
    [[nodiscard]] std::string message() const override { return what_; }

private:
    std::string what_;
};

// A signal that happens once. wait() suspends until finish(); waiters are resumed in
// arrival order, each exactly once and on its own executor; a wait after finish()
// continues at once. Shared between threads; the lock is never held across a resume.
class OneShotEvent {
public:
    OneShotEvent() = default;
    OneShotEvent(const OneShotEvent&) = delete;
    OneShotEvent& operator=(const OneShotEvent&) = delete;

    asio::awaitable<void> wait();

    // Returns false (and does nothing) when the event had already happened.
    bool finish();

    // As finish(), running `publish` under the lock first so that a value stored by it
    // is visible to every waiter; `publish` does not run when the event already happened.
    bool finish(const std::function<void()>& publish);

    [[nodiscard]] bool isFinished() const;

private:
    mutable std::mutex mutex_;
    bool finished_ = false;
    std::vector<Resumer> waiters_;
};

// A one-shot result shared by many waiters, in the manner of a promise or a checked
// continuation: the first resolve() wins, every waiter receives that outcome once, and
// late waiters receive it at once. Copies share one state. Completion<void> (or
// Completion<>) carries no value: resolve() takes no argument.
template <typename T = void>
class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    Completion() : state_(std::make_shared<State>()) {}

    // Returns false when an outcome was already stored; the new one is discarded.
    template <typename... Value>
    bool resolve(Value&&... value) const {
        return state_->event.finish([&] { state_->value.emplace(std::forward<Value>(value)...); });
    }
    bool fail(std::exception_ptr error) const {
        return state_->event.finish([&] { state_->error = std::move(error); });
    }

    // Checked forms: a second outcome is a programming error, reported by throwing
    // CompletionMisuseError to the second resumer (the waiters are unaffected).
    template <typename... Value>
    void resume(Value&&... value) const {
        if (!resolve(std::forward<Value>(value)...)) {
            throw CompletionMisuseError("A one-shot completion was resumed more than once.");
        }
    }
    void resumeThrowing(std::exception_ptr error) const {
        if (!fail(std::move(error))) {
            throw CompletionMisuseError("A one-shot completion was resumed more than once.");
        }
    }

    [[nodiscard]] bool isResolved() const { return state_->event.isFinished(); }

    // The outcome; rethrows the stored error. A value is copied so that every waiter
    // gets it.
    asio::awaitable<T> value() const {
        auto state = state_;
        co_await state->event.wait();
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        if constexpr (!std::is_void_v<T>) {
            co_return *state->value;
        }
    }

private:
    struct State {
        OneShotEvent event;
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    std::shared_ptr<State> state_;
};

}  // namespace zentavo
