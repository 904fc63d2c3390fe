#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace zentavo {

// An executor that hands every work item to a function supplied by the host, which
// runs it later on a thread of its choosing: how the application puts the main actor
// on its GUI event loop without Foundation knowing the toolkit. Work is always queued,
// never run inline. Timers and other I/O objects work with it; their waits are driven
// by a helper thread of the executor's own context and complete through the poster.
class CallbackExecutor {
public:
    using Poster = std::function<void(std::function<void()>)>;

    explicit CallbackExecutor(Poster poster);

    template <typename Function>
    void execute(Function&& f) const {
        // The poster takes a copyable function; Asio's work items are move-only.
        auto held = std::make_shared<std::decay_t<Function>>(std::forward<Function>(f));
        state_->poster([held] { (*held)(); });
    }

    [[nodiscard]] asio::execution_context& query(asio::execution::context_t) const noexcept {
        return state_->context;
    }
    [[nodiscard]] static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    [[nodiscard]] CallbackExecutor require(asio::execution::blocking_t::never_t) const { return *this; }

    friend bool operator==(const CallbackExecutor& a, const CallbackExecutor& b) noexcept {
        return a.state_ == b.state_;
    }
    friend bool operator!=(const CallbackExecutor& a, const CallbackExecutor& b) noexcept { return !(a == b); }

private:
    struct State {
        explicit State(Poster p) : poster(std::move(p)) {}
        Poster poster;
        asio::execution_context context;
    };
    // The deleter of the shared state: never ends the context on the context's own helper thread.
    static void release(State* state);
    std::shared_ptr<State> state_;
};

}  // namespace zentavo
