#include "Foundation/Concurrency/DrivenLoop.h"

#include "Foundation/Concurrency/Suspension.h"

#include <asio/executor_work_guard.hpp>

#include <cstdio>
#include <thread>

namespace zentavo {

DrivenLoop::DrivenLoop() { ForeignPosts::install(*context_); }

DrivenLoop::~DrivenLoop() {
    // A coroutine that runs elsewhere and delivers its result here holds this loop until its
    // frame has unwound on its own thread: destroyed before, the loop would be posted to, and its
    // mutex taken, after its end. That work may be long (a test whose wait for it timed out), so
    // the wait is long too; a coroutine left suspended for good holds nothing. A loop still held
    // after that (a timer pending for longer, or work that never ends) is left to the process.
    if (runUntilReleased(std::chrono::seconds(1))) {
        return;
    }
    std::fprintf(stderr, "DrivenLoop: work is still under way for this loop; waiting for it before the loop goes.\n");
    if (runUntilReleased(std::chrono::minutes(2))) {
        return;
    }
    std::fprintf(stderr, "DrivenLoop: the loop is still held after two minutes and is left in place.\n");
    static_cast<void>(context_.release());
}

bool DrivenLoop::runUntilReleased(std::chrono::nanoseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // run_until returns as soon as no work is left, and so does a handler's own stop(); a poll
    // tells the two apart, as it stops the context only when no work is left.
    for (;;) {
        context_->restart();
        context_->run_until(deadline);
        context_->restart();
        if (context_->poll() == 0 && context_->stopped()) {
            // Idle, but a thread whose post the loop has already run may still be inside that
            // post; it touches the loop for a few instructions more.
            if (ForeignPosts::idle(*context_)) {
                return true;
            }
            std::this_thread::yield();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

std::size_t DrivenLoop::runUntilIdle() {
    std::size_t count = 0;
    for (;;) {
        context_->restart();
        const std::size_t ran = context_->poll();
        if (ran == 0) {
            return count;
        }
        count += ran;
    }
}

bool DrivenLoop::runUntil(const std::function<bool()>& done, std::chrono::nanoseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Keeps run_one_for waiting for work posted from other threads instead of returning
    // at once when nothing is queued here.
    auto guard = asio::make_work_guard(*context_);
    context_->restart();
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        context_->run_one_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(50)));
        if (context_->stopped()) {
            context_->restart();
        }
    }
    return true;
}

void DrivenLoop::waitFor(const bool& finished, std::chrono::nanoseconds timeout) {
    if (!runUntil([&] { return finished; }, timeout)) {
        throw std::runtime_error("The driven loop timed out waiting for work to finish.");
    }
}

}  // namespace zentavo
