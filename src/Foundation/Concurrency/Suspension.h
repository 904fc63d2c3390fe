#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution_context.hpp>

#include <functional>
#include <memory>

namespace zentavo {

// Resumes one suspended coroutine on that coroutine's own executor. Copies share the
// same target; only the first call of resume() has an effect, so a waiter can be
// reached from a producer and from a cancellation handler without double resumption.
class Resumer {
public:
    struct State;

    explicit Resumer(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Returns false when this waiter was already resumed.
    bool resume() const;

private:
    std::shared_ptr<State> state_;
};

// Posts `work` to `executor` from any thread. The call holds no copy of the executor past
// its return, and an event loop that its owner destroys (DrivenLoop) can wait for calls
// still returning (ForeignPosts below), so the loop cannot be torn down under the posting
// thread.
void postFromAnyThread(asio::any_io_executor executor, std::function<void()> work);

// Counts the postFromAnyThread() calls under way into one execution context. A post is
// queued before it returns, and asio still touches the context after queueing (it signals
// the loop's condition variable after unlocking, and drops executor copies that may hold a
// strand); the loop can run the posted work and find itself idle in between. So an owner
// that destroys its context installs this and, once the context is idle, waits until
// idle() before destroying it.
class ForeignPosts {
public:
    static void install(asio::execution_context& context);
    [[nodiscard]] static bool idle(asio::execution_context& context);
};

// Suspends the calling coroutine and hands a Resumer for it to `registrar`, which runs
// on the caller's executor after the suspension. The coroutine continues when resume()
// is called, from any thread. This is the building block of every wait in this folder.
asio::awaitable<void> suspendUntilResumed(std::function<void(Resumer)> registrar);

}  // namespace zentavo
