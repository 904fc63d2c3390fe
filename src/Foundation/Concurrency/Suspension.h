#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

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

// Posts `work` to `executor` from any thread. The executor's context counts the call as
// outstanding work until post() has fully returned, and the call holds no copy of the
// executor past that, so an event loop that waits for its work to end before being
// destroyed cannot be torn down under the posting thread.
void postFromAnyThread(asio::any_io_executor executor, std::function<void()> work);

// Suspends the calling coroutine and hands a Resumer for it to `registrar`, which runs
// on the caller's executor after the suspension. The coroutine continues when resume()
// is called, from any thread. This is the building block of every wait in this folder.
asio::awaitable<void> suspendUntilResumed(std::function<void(Resumer)> registrar);

}  // namespace zentavo
