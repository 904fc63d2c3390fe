#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/DrivenLoop.h"

#include <gtest/gtest.h>

#include <memory>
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
