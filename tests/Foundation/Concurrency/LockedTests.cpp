/*
 * Four threads change and copy one locked pair at the same time; equal halves in each copy and the
 * final total show that no change was torn or lost.
 */
#include "Foundation/Concurrency/Locked.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zentavo {
namespace {

TEST(Locked, ChangesFromManyThreadsAreNeverLostAndCopiesAreWhole) {
    struct Pair {
        int first = 0;
        int second = 0;
    };
    Locked<Pair> shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                shared.with([](Pair& p) {
                    ++p.first;
                    ++p.second;
                });
                const Pair seen = shared.copy();
                // A failed ASSERT returns from the lambda only, so it ends this thread's loop and
                // the joins still happen.
                ASSERT_EQ(seen.first, seen.second);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads with 10000 increments each give 40000.
    EXPECT_EQ(shared.with([](const Pair& p) { return p.first; }), 40000);
}

}  // namespace
}  // namespace zentavo
