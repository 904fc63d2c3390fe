/*
 * Drives actors, the main actor and a serial queue from a loop on the test thread, and checks the
 * order, the exclusion and the thread that they give their callers. The recorder actor keeps its
 * log and counter as plain members without a lock, so overlapping work would show in the results.
 * runToCompletion turns the loop until the awaited result or exception arrives; work that must
 * overlap with it is spawned as a task first.
 */
#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Concurrency/SerialQueue.h"
#include "Foundation/Concurrency/Task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zentavo;

namespace {

// An actor whose first operation waits in the middle; the log shows what ran meanwhile.
class Recorder : public Actor {
public:
    using Actor::Actor;

    // Copies of the gate share one state: resolving the copy held by quickOperation wakes the wait
    // in this one.
    asio::awaitable<void> waitingOperation(Completion<void> gate) {
        return call([this, gate]() -> asio::awaitable<void> {
            log_.push_back("begin wait");
            co_await gate.value();
            log_.push_back("end wait");
        });
    }
    asio::awaitable<void> quickOperation(Completion<void> gate) {
        return call([this, gate] {
            log_.push_back("quick");
            gate.resolve();
        });
    }
    // The counter has no guard of its own, so two increments running at once could lose one. The
    // total checked below depends on the actor keeping them apart.
    asio::awaitable<int> increment() {
        return call([this] { return ++counter_; });
    }
    // The return type is spelled out because a body that only throws would be deduced as void.
    asio::awaitable<int> failing() {
        return call([]() -> int { throw std::runtime_error("boom"); });
    }
    // The copy is made on the actor, so the caller does not read the member from another executor.
    asio::awaitable<std::vector<std::string>> log() {
        return call([this] { return log_; });
    }

private:
    std::vector<std::string> log_;
    int counter_ = 0;
};

}  // namespace

TEST(Actor, AnotherCallRunsWhileAnOperationWaits) {
    DrivenLoop loop;
    Recorder recorder;
    Completion<void> gate;
    const auto log = loop.runToCompletion([&]() -> asio::awaitable<std::vector<std::string>> {
        // Spawned and not awaited: awaiting it here would wait for a gate that only the next call
        // resolves.
        auto first = Task<void>::spawn(recorder.waitingOperation(gate), loop.executor());
        // Only re-entrancy lets the second call in: the first holds the actor until the
        // second has resolved its gate.
        co_await recorder.quickOperation(gate);
        // Awaited before the log is read, so that "end wait" is already in it.
        co_await first.value();
        co_return co_await recorder.log();
    }());
    EXPECT_EQ(log, (std::vector<std::string>{"begin wait", "quick", "end wait"}));
}

TEST(Actor, OperationsRunOneAtATimeAndCallersResumeOnTheirOwnExecutor) {
    DrivenLoop loop;
    Recorder recorder;  // on the shared pool
    constexpr int callers = 8;
    constexpr int callsEach = 200;
    std::vector<Task<bool>> tasks;
    for (int i = 0; i < callers; ++i) {
        tasks.push_back(Task<bool>::spawn(
            [&]() -> asio::awaitable<bool> {
                bool allOnLoop = true;
                for (int n = 0; n < callsEach; ++n) {
                    co_await recorder.increment();
                    // Looked at right after each await: increment ran on the actor's pool, and a
                    // caller that was resumed there would turn this false for good.
                    allOnLoop = allOnLoop && loop.context().get_executor().running_in_this_thread();
                }
                co_return allOnLoop;
            },
            loop.executor()));
    }
    const int total = loop.runToCompletion([&]() -> asio::awaitable<int> {
        for (const auto& task : tasks) {
            EXPECT_TRUE(co_await task.value());
        }
        co_return co_await recorder.increment();
    }());
    // 8 callers with 200 calls each make 1600, and the closing increment returns 1601. A lost
    // update would give less.
    EXPECT_EQ(total, callers * callsEach + 1);
}

TEST(Actor, ErrorsReachTheCaller) {
    DrivenLoop loop;
    Recorder recorder;
    EXPECT_THROW(loop.runToCompletion(recorder.failing()), std::runtime_error);
}

#if !defined(NDEBUG) || defined(ZENTAVO_ACTOR_CHECKS)
// Where the check is compiled in (debug and sanitizer builds), a method written for an actor
// passes on it and stops the process off it.
TEST(ActorAssert, PassesOnTheActorAndStopsOffIt) {
    DrivenLoop loop;
    Actor actor;
    EXPECT_EQ(loop.runToCompletion(actor.call([&actor] {
                  ZENTAVO_ASSERT_ON_ACTOR(actor);
                  return 1;
              })),
              1);
    EXPECT_DEATH(ZENTAVO_ASSERT_ON_ACTOR(actor), "ran off the actor it was written for");
}
#endif

TEST(MainActor, RunsOperationsOnTheInstalledLoop) {
    DrivenLoop loop;
    MainActor::install(loop.executor());
    const auto testThread = std::this_thread::get_id();
    // Spawned on the shared pool, so the returned id can match the test thread only if the call
    // moved over to the installed loop.
    auto task = Task<std::thread::id>::spawn(
        MainActor::shared().call([] { return std::this_thread::get_id(); }), sharedExecutor());
    std::optional<std::thread::id> ranOn;
    // The main actor's call needs the loop to turn, so a second task on that loop takes the result
    // while runUntil drives both.
    auto waiter = Task<void>::spawn(
        [&]() -> asio::awaitable<void> { ranOn = co_await task.value(); }, loop.executor());
    EXPECT_TRUE(loop.runUntil([&] { return waiter.isFinished(); }));
    EXPECT_EQ(ranOn, testThread);
    // The loop ends with this test, so the main actor must not keep its executor. Once nothing is
    // installed, shared() throws.
    MainActor::uninstall();
    EXPECT_THROW((void)MainActor::shared(), std::logic_error);
}

TEST(SerialQueue, RunsWorkInOrderOneAtATime) {
    DrivenLoop loop;
    SerialQueue queue("com.zentavo.test.queue");
    EXPECT_EQ(queue.label(), "com.zentavo.test.queue");
    std::vector<int> order;  // touched only on the queue
    for (int i = 0; i < 100; ++i) {
        queue.post([&order, i] { order.push_back(i); });
    }
    // Queued behind the hundred posts, this runs after them all, so the copy it returns is
    // complete without any further waiting.
    const auto seen = loop.runToCompletion(queue.run([&] {
        EXPECT_TRUE(queue.isCurrent());
        return order;
    }));
    ASSERT_EQ(seen.size(), 100U);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
    EXPECT_FALSE(queue.isCurrent());
}
