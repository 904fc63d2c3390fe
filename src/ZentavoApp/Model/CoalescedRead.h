#pragma once

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Concurrency/Task.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace zentavo::app {

// A read of the servers for the main actor, made on a blocking-work thread because it may wait
// on them (a sound server that does not answer holds each connection attempt for seconds).
// Requests coalesce: at most one read is in flight, and every request made while it runs is
// answered by the single read that starts after it, so a burst of refreshes costs two reads and
// no answer is older than its request. The read runs to its end even when every requester is
// gone; it holds only what `read` captured.
template <typename T>
class CoalescedRead {
public:
    // Called on a blocking-work thread; must not throw for an unreachable server (report it in T).
    explicit CoalescedRead(std::function<T()> read) : state_(std::make_shared<State>(std::move(read))) {}

    // On the main actor: a value read after this call was made.
    asio::awaitable<T> next() {
        ZENTAVO_ASSERT_ON_ACTOR(MainActor());
        auto state = state_;
        if (!state->queued) state->queued.emplace();
        Completion<T> answer = *state->queued;
        if (!state->inFlight) {
            state->inFlight = true;
            Task<>::spawn([state] { return serve(state); }, MainActor::shared().executor());
        }
        co_return co_await answer.value();
    }

private:
    struct State {
        explicit State(std::function<T()> r) : read(std::move(r)) {}
        const std::function<T()> read;
        // Touched on the main actor only.
        std::optional<Completion<T>> queued;  // the requests the next read answers
        bool inFlight = false;
    };

    static asio::awaitable<void> serve(std::shared_ptr<State> state) {
        while (state->queued) {
            ZENTAVO_ASSERT_ON_ACTOR(MainActor());
            const Completion<T> serving = std::move(*state->queued);
            state->queued.reset();
            auto work = [read = state->read](std::stop_token) { return read(); };
            try {
                T value = co_await runBlocking(std::move(work));
                serving.resolve(std::move(value));
            } catch (...) {
                serving.fail(std::current_exception());
            }
        }
        state->inFlight = false;
    }

    std::shared_ptr<State> state_;
};

}  // namespace zentavo::app
