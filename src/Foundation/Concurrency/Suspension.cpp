#include "Foundation/Concurrency/Suspension.h"

#include <asio/async_result.hpp>
#include <asio/associated_executor.hpp>
#include <asio/execution/context_as.hpp>
#include <asio/execution_context.hpp>
#include <asio/query.hpp>
#include <asio/post.hpp>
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

namespace {

class ForeignPostCount final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit ForeignPostCount(asio::execution_context& context) : service(context) {}

    std::atomic<int> underWay{0};

private:
    void shutdown() override {}
};

}  // namespace

void ForeignPosts::install(asio::execution_context& context) { asio::use_service<ForeignPostCount>(context); }

bool ForeignPosts::idle(asio::execution_context& context) {
    return asio::use_service<ForeignPostCount>(context).underWay.load(std::memory_order_acquire) == 0;
}

void postFromAnyThread(asio::any_io_executor executor, std::function<void()> work) {
    // The posted work counts as the loop's outstanding work while it is queued, so no
    // work-tracking copy of the executor is needed; such a copy would only add a release of
    // that work on this thread, after the loop may have run the work and gone idle.
    auto& context = asio::query(executor, asio::execution::context_as<asio::execution_context&>);
    ForeignPostCount* count =
        asio::has_service<ForeignPostCount>(context) ? &asio::use_service<ForeignPostCount>(context) : nullptr;
    if (count) count->underWay.fetch_add(1, std::memory_order_relaxed);
    {
        const asio::any_io_executor target = std::move(executor);
        asio::post(target, std::move(work));
    }
    // Every copy of the executor is gone by now: after this, nothing here touches the context.
    if (count) count->underWay.fetch_sub(1, std::memory_order_release);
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
