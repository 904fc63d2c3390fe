/*
 * Checks how tasks deliver values and how cancellation reaches a wait. Task bodies run on the
 * shared pool or on the test's own loop, while the test thread drives that loop until the awaited
 * value or error arrives. Cancellation comes from a second thread to interrupt a wait under way,
 * or between two loop runs to test what a task does after it was cancelled. The blocking variants
 * take a stop token instead.
 */
#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

using namespace zentavo;
using namespace std::chrono_literals;

namespace {

// Far longer than any test may take: a sleep that ends early was cut short. The bound leaves a
// loaded machine a minute for what takes it milliseconds.
constexpr auto longSleep = 180s;
constexpr auto generousBound = 60s;

class Sleeper : public Actor {
public:
    // The sleep belongs to a coroutine handed to `call`, so it ends early only if the cancellation
    // of the awaiting task reaches through the actor call.
    asio::awaitable<void> sleepLong() {
        return call([]() -> asio::awaitable<void> { co_await sleep(longSleep); });
    }
};

}  // namespace

TEST(Task, CancellingEndsASleepAtOnce) {
    DrivenLoop loop;
    Sleeper actor;
    struct Case {
        const char* name;
        std::function<asio::awaitable<void>()> body;
    };
    // Each body would wait 180 s if left alone, so finishing below the 60 s bound proves that the
    // wait was cut short and did not just run out.
    const Case cases[] = {
        {"sleep in the task", [] { return sleep(longSleep); }},
        {"sleep inside an actor call", [&] { return actor.sleepLong(); }},
        {"continuous-clock deadline", [] { return sleepUntil(ContinuousClock::now() + longSleep); }},
        {"blocking function on its own thread",
         [] { return runBlocking([](std::stop_token token) { sleepFor(longSleep, token); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        auto task = Task<void>::spawn(c.body(), sharedExecutor());
        // The test thread is busy driving the loop, so another thread has to cancel. It holds its
        // own copy of the handle, and the 50 ms give the body time to be inside its wait.
        std::thread canceller([task] {
            std::this_thread::sleep_for(50ms);
            task.cancel();
        });
        EXPECT_THROW(loop.runToCompletion(task.value()), CancellationError);
        canceller.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, generousBound);
        EXPECT_TRUE(task.isCancelled());
    }
}

TEST(Task, ACancelledTaskFailsItsNextSleepAndCheck) {
    DrivenLoop loop;
    Sleeper actor;
    Completion<void> cancelled;
    std::vector<std::string> seen;
    auto task = Task<void>::spawn(
        [&]() -> asio::awaitable<void> {
            // The order matters: the task parks here during the first drain, is cancelled while
            // parked, and goes on only when `cancelled` is resolved. The checks below therefore
            // all run with the flag already set.
            co_await cancelled.value();  // continuations are not cut short by cancellation
            seen.push_back(co_await isCancelled() ? "flag set" : "flag clear");
            try {
                co_await checkCancellation();
            } catch (const CancellationError&) {
                seen.push_back("check threw");
            }
            try {
                // A zero sleep has nothing to wait for, so the throw shows that the flag is looked
                // at even when no time has to pass.
                co_await sleep(0s);
            } catch (const CancellationError&) {
                seen.push_back("sleep threw");
            }
            co_await actor.sleepLong();  // the actor call belongs to the cancelled task too
        },
        loop.executor());
    loop.runUntilIdle();
    task.cancel();
    cancelled.resolve();
    // The error of the last, uncaught sleep in the actor is what ends the task and comes out of
    // `value()`; the two caught before it only leave their entries in `seen`.
    EXPECT_THROW(loop.runToCompletion(task.value()), CancellationError);
    EXPECT_EQ(seen, (std::vector<std::string>{"flag set", "check threw", "sleep threw"}));
}

TEST(Task, ValueIsDeliveredToEveryWaiterAndSleepsRunOnTime) {
    DrivenLoop loop;
    auto task = Task<int>::spawn(
        []() -> asio::awaitable<int> {
            co_await sleep(10ms);
            co_return 42;
        },
        sharedExecutor());
    const auto sum = loop.runToCompletion([&]() -> asio::awaitable<int> {
        const int a = co_await task.value();
        const int b = co_await task.value();
        co_return a + b;
    }());
    // Both waits get the same 42, so the sum is 84; a value moved out by the first wait would not
    // add up.
    EXPECT_EQ(sum, 84);
    EXPECT_FALSE(task.isCancelled());
    loop.runToCompletion(task.finished());
}

TEST(Task, AnUncancelledSleepLastsItsDuration) {
    DrivenLoop loop;
    const auto started = std::chrono::steady_clock::now();
    loop.runToCompletion(Task<void>::spawn(sleep(30ms), loop.executor()).value());
    // Only the lower bound is checked, since a loaded machine may wake the sleeper late.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
}

TEST(BlockingCancellation, RunBlockingReturnsTheValueOrTheError) {
    DrivenLoop loop;
    EXPECT_EQ(loop.runToCompletion(runBlocking([](std::stop_token) { return std::string("done"); })), "done");
    // The explicit int keeps this a function with a result although it only throws; without it the
    // lambda would return void.
    EXPECT_THROW(loop.runToCompletion(runBlocking([](std::stop_token) -> int { throw std::runtime_error("failed"); })),
                 std::runtime_error);
}

TEST(BlockingCancellation, StopTokenEndsASleepAtOnce) {
    std::stop_source source;
    const auto started = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        source.request_stop();
    });
    EXPECT_THROW(sleepFor(longSleep, source.get_token()), CancellationError);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, generousBound);
    // A stop request is permanent, so a token taken afterwards throws at once. A default token has
    // no stop state and can never report a request.
    EXPECT_THROW(throwIfCancelled(source.get_token()), CancellationError);
    EXPECT_NO_THROW(throwIfCancelled(std::stop_token()));
}
