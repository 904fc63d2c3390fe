#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Concurrency/DrivenLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

using namespace zentavo;

namespace {

asio::awaitable<void> waitOnThePool(std::shared_future<void> released) {
    auto wait = [released] { released.wait(); };
    co_await callOn(sharedExecutor(), std::move(wait));
}

}  // namespace

// A wait that gave up leaves its work running on the pool, and that work ends by delivering its
// result to the loop: the loop is held until then, so that neither its owner nor its destructor
// lets it go while the pool may still post to it.
TEST(DrivenLoop, WorkAWaitGaveUpOnHoldsTheLoopUntilItHasDelivered) {
    DrivenLoop loop;
    std::promise<void> gate;
    const std::shared_future<void> released = gate.get_future().share();
    // The work cannot end before the gate opens, so the wait gives up whatever the machine.
    EXPECT_THROW(loop.runToCompletion(waitOnThePool(released), std::chrono::milliseconds(1)), std::runtime_error);
    EXPECT_FALSE(loop.runUntilReleased(std::chrono::nanoseconds(0)));
    gate.set_value();
    EXPECT_TRUE(loop.runUntilReleased(std::chrono::minutes(2)));  // a safety net, not a time limit
    // Nothing is left to hold it.
    EXPECT_TRUE(loop.runUntilReleased(std::chrono::nanoseconds(0)));
}
