/*
 * Exercises the coroutine lock on a single loop, where the order of hand-over can be fixed and
 * compared, and on the shared pool, where plain counters show any overlap. Ownership lives in the
 * guard that acquire or tryAcquire returns, and the lock passes on when that guard is released or
 * destroyed.
 */
#include "Foundation/Concurrency/AsyncLock.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"

#include <gtest/gtest.h>

using namespace zentavo;

TEST(AsyncLock, HandsOverToTheOldestWaiterAndNeverFreesWhileAnyoneWaits) {
    DrivenLoop loop;
    AsyncLock lock;
    std::vector<int> order;
    auto holder = lock.tryAcquire();
    ASSERT_TRUE(holder.ownsLock());

    std::vector<Task<void>> waiters;
    for (int i = 0; i < 5; ++i) {
        waiters.push_back(Task<void>::spawn(
            [&, i]() -> asio::awaitable<void> {
                auto guard = co_await lock.acquire();
                order.push_back(i);
                co_await yieldNow();  // holding the lock across a wait keeps others out
                order.push_back(i);
            },
            loop.executor()));
        // Each waiter has to be queued before the next is spawned, or the order of arrival, and
        // with it the expected result, would be open.
        ASSERT_TRUE(loop.runUntil([&] { return lock.waiterCount() == static_cast<std::size_t>(i) + 1; }));
    }
    holder.release();
    // The lock passed straight to waiter 0, which has not run yet: a newcomer cannot take it.
    EXPECT_TRUE(lock.isLocked());
    EXPECT_FALSE(lock.tryAcquire().ownsLock());

    for (auto& waiter : waiters) {
        loop.runToCompletion(waiter.value());
    }
    // Each waiter writes its number on both sides of a yield, so an overlap would read 0, 1, 0, 1
    // and not 0, 0, 1, 1.
    EXPECT_EQ(order, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncLock, SerializesCoroutinesOnManyThreads) {
    DrivenLoop loop;
    AsyncLock lock;
    int inside = 0;  // guarded by the lock only
    int maximumInside = 0;
    int total = 0;
    std::vector<Task<void>> tasks;
    for (int i = 0; i < 16; ++i) {
        tasks.push_back(Task<void>::spawn(
            [&]() -> asio::awaitable<void> {
                for (int n = 0; n < 50; ++n) {
                    auto guard = co_await lock.acquire();
                    ++inside;
                    maximumInside = std::max(maximumInside, inside);
                    // Suspending between the two changes of inside gives other tasks a chance to
                    // enter; if one did, maximumInside would reach 2.
                    co_await yieldNow();
                    --inside;
                    ++total;
                }
            },
            sharedExecutor()));
    }
    for (auto& task : tasks) {
        loop.runToCompletion(task.value());
    }
    auto guard = lock.tryAcquire();
    ASSERT_TRUE(guard.ownsLock());
    EXPECT_EQ(maximumInside, 1);
    EXPECT_EQ(total, 16 * 50);
}
