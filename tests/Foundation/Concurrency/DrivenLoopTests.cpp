#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Suspension.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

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

namespace {

// The loop's own executor, except that a copy dropped on another thread lingers and then looks
// at the loop, as asio's executors and strands do after they queued work (a condition variable
// signalled after the unlock, the last copy of a strand leaving its service).
class LingeringExecutor {
public:
    LingeringExecutor(asio::io_context& context, std::thread::id loopThread)
        : context_(&context), loopThread_(loopThread) {}
    LingeringExecutor(const LingeringExecutor&) = default;
    LingeringExecutor& operator=(const LingeringExecutor&) = default;
    ~LingeringExecutor() {
        if (std::this_thread::get_id() != loopThread_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            static_cast<void>(context_->stopped());
        }
    }

    template <typename Function>
    void execute(Function&& function) const {
        asio::execution::execute(asio::require(context_->get_executor(), asio::execution::blocking.never),
                                std::forward<Function>(function));
    }
    [[nodiscard]] asio::execution_context& query(asio::execution::context_t) const noexcept { return *context_; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    [[nodiscard]] LingeringExecutor require(asio::execution::blocking_t::never_t) const { return *this; }
    friend bool operator==(const LingeringExecutor& a, const LingeringExecutor& b) noexcept {
        return a.context_ == b.context_;
    }

private:
    asio::io_context* context_;
    std::thread::id loopThread_;
};

}  // namespace

// A post from another thread is not over when the loop has run its work: the loop, idle at once,
// must not be let go while that thread still touches it.
TEST(DrivenLoop, APostFromAnotherThreadHoldsTheLoopUntilItHasReturned) {
    std::thread poster;
    {
        DrivenLoop loop;
        bool ran = false;
        asio::any_io_executor executor = LingeringExecutor(loop.context(), std::this_thread::get_id());
        poster = std::thread([executor = std::move(executor), &ran]() mutable {
            postFromAnyThread(std::move(executor), [&ran] { ran = true; });
        });
        ASSERT_TRUE(loop.runUntil([&] { return ran; }));
    }
    poster.join();
}
