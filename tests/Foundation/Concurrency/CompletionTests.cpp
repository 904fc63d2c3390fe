/*
 * Checks a one-shot result that coroutines wait on. The first resolve or fail settles it, a later
 * resolve returns false, a later resume throws, and waiters get the same outcome whether they
 * arrive before or after the settling. The tests drive their coroutines with a DrivenLoop on the
 * test thread; one adds a waiter on the shared pool, another lets plain threads race to resolve.
 */
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace zentavo;

TEST(Completion, ResumesEveryWaiterOnceInArrivalOrder) {
    DrivenLoop loop;
    Completion<int> completion;
    std::vector<std::pair<int, int>> resumed;  // (waiter, value), touched on the loop only
    std::atomic<int> poolResumes{0};
    std::vector<Task<void>> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.push_back(Task<void>::spawn(
            [&, i]() -> asio::awaitable<void> { resumed.emplace_back(i, co_await completion.value()); },
            loop.executor()));
        // Draining the loop after each spawn parks that waiter before the next one starts, which
        // fixes the arrival order as 0, 1, 2, 3.
        loop.runUntilIdle();
    }
    auto poolWaiter = Task<void>::spawn(
        [&]() -> asio::awaitable<void> {
            if (co_await completion.value() == 7) {
                ++poolResumes;
            }
        },
        sharedExecutor());
    EXPECT_TRUE(resumed.empty());

    EXPECT_TRUE(completion.resolve(7));
    EXPECT_FALSE(completion.resolve(8));
    EXPECT_THROW(completion.resume(9), CompletionMisuseError);
    loop.runToCompletion(poolWaiter.value());
    // The end of the pool's waiter says nothing about the four on the loop, so they are waited for
    // separately. The drain after it gives a second resumption the chance to show up as a fifth
    // entry.
    loop.runUntil([&] { return resumed.size() == 4; });
    loop.runUntilIdle();

    EXPECT_EQ(resumed, (std::vector<std::pair<int, int>>{{0, 7}, {1, 7}, {2, 7}, {3, 7}}));
    EXPECT_EQ(poolResumes.load(), 1);
    // A late waiter gets the first value at once.
    EXPECT_EQ(loop.runToCompletion(completion.value()), 7);
}

TEST(Completion, FailureReachesEveryWaiter) {
    DrivenLoop loop;
    Completion<void> completion;
    completion.fail(std::make_exception_ptr(std::runtime_error("lost")));
    EXPECT_FALSE(completion.resolve());
    EXPECT_THROW(loop.runToCompletion(completion.value()), std::runtime_error);
    EXPECT_THROW(loop.runToCompletion(completion.value()), std::runtime_error);
    EXPECT_THROW(completion.resume(), CompletionMisuseError);
}

TEST(Completion, ResolvingFromManyThreadsAtOnceKeepsOneValue) {
    DrivenLoop loop;
    Completion<int> completion;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            if (completion.resolve(i)) {
                ++winners;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(winners.load(), 1);
    // Which thread wins is left open, so only the range of the indexes, 0 to 7, is checked.
    const int value = loop.runToCompletion(completion.value());
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 8);
}
