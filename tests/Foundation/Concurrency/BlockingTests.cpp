#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/ThreadName.h"
#include "Foundation/Concurrency/ThreadPool.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>
#include <stop_token>
#include <string>

using namespace zentavo;

namespace {

struct Tracked {
    std::string text = "intact";
};

// The callable reaches runBlocking by value inside the co_await expression. GCC 12 destroys a
// by-value argument of a coroutine called there twice, so runBlocking must not be one itself.
// (A lambda temporary written straight into a co_await expression is mishandled by GCC 12 in
// the awaiting coroutine whatever it is passed to, so callers name their callables.)
asio::awaitable<long> awaitVoidWithCapture(std::shared_ptr<Tracked> shared) {
    auto work = [shared](std::stop_token) { shared->text += "!"; };
    co_await runBlocking(std::move(work));
    co_return shared.use_count();
}

asio::awaitable<std::string> awaitValueWithCapture(std::shared_ptr<Tracked> shared) {
    auto work = [shared](std::stop_token) { return shared->text; };
    const std::string seen = co_await runBlocking(std::move(work));
    co_return seen;
}

}  // namespace

TEST(Blocking, CapturesOfTheCallableSurviveTheAwait) {
    DrivenLoop loop;
    auto object = std::make_shared<Tracked>();

    // The caller's own reference and the coroutine parameter, at least, remain after the call.
    EXPECT_GE(loop.runToCompletion(awaitVoidWithCapture(object)), 2);
    EXPECT_EQ(object->text, "intact!");

    EXPECT_EQ(loop.runToCompletion(awaitValueWithCapture(object)), "intact!");
    EXPECT_EQ(object->text, "intact!");
}

// Blocking work shares a few named threads instead of starting a thread per call: many more
// calls than threads all finish, and no more distinct threads than the pool holds ran them.
TEST(Blocking, ManyCallsShareTheBoundedNamedThreads) {
    DrivenLoop loop;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::set<std::string> names;
    const std::size_t calls = 5 * blockingThreadCount();
    std::size_t finished = 0;
    for (std::size_t i = 0; i < calls; ++i) {
        auto work = [&](std::stop_token) {
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            names.insert(currentThreadName());
        };
        asio::co_spawn(
            loop.executor(), [work = std::move(work)]() mutable { return runBlocking(std::move(work)); },
            [&finished](std::exception_ptr error) {
                EXPECT_FALSE(error);
                ++finished;
            });
    }
    ASSERT_TRUE(loop.runUntil([&] { return finished == calls; }));
    EXPECT_LE(threads.size(), blockingThreadCount());
    EXPECT_EQ(names, std::set<std::string>{"zentavo-block"});
}

TEST(ThreadName, NamesAreCutToWhatTheSystemKeeps) {
    std::string seen;
    std::thread([&seen] {
        nameCurrentThread("zentavo-a-very-long-name");
        seen = currentThreadName();
    }).join();
    EXPECT_EQ(seen, "zentavo-a-very-");
}

TEST(ThreadName, TheSharedWorkersCarryTheirName) {
    std::promise<std::string> name;
    asio::post(sharedExecutor(), [&name] { name.set_value(currentThreadName()); });
    EXPECT_EQ(name.get_future().get(), "zentavo-worker");
}
