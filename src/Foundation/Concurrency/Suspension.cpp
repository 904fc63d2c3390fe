#include "Foundation/Concurrency/Suspension.h"

#include <asio/async_result.hpp>
#include <asio/associated_executor.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>

namespace zentavo {

struct Resumer::State {
    std::atomic<bool> fired{false};
    std::function<void()> post;
};

bool Resumer::resume() const {
    if (state_->fired.exchange(true, std::memory_order_acq_rel)) {
        return false;
    }
    auto post = std::move(state_->post);
    post();
    return true;
}

void postFromAnyThread(asio::any_io_executor executor, std::function<void()> work) {
    const asio::any_io_executor tracked = asio::prefer(executor, asio::execution::outstanding_work.tracked);
    // The untracked copy goes first: dropped after `tracked`, it could end a strand of a loop
    // that, seeing no outstanding work, was destroyed in between.
    executor = nullptr;
    asio::post(tracked, std::move(work));
}

asio::awaitable<void> suspendUntilResumed(std::function<void(Resumer)> registrar) {
    // Named, not a temporary inside the co_await: see the note in Actor.h.
    auto initiation = [registrar = std::move(registrar)](auto handler) mutable {
            using Handler = decltype(handler);
            auto held = std::make_shared<Handler>(std::move(handler));
            auto state = std::make_shared<Resumer::State>();
            state->post = [held] {
                // Always posted: the resumer may run under a producer's lock or on a
                // foreign thread, and the waiter must continue on its own executor.
                postFromAnyThread(asio::get_associated_executor(*held), [held] { std::move(*held)(); });
            };
            registrar(Resumer(std::move(state)));
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(std::move(initiation), asio::use_awaitable);
}

}  // namespace zentavo
