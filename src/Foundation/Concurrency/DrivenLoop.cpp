#include "Foundation/Concurrency/DrivenLoop.h"

#include <asio/executor_work_guard.hpp>

namespace zentavo {

DrivenLoop::~DrivenLoop() {
    // A coroutine that ran elsewhere and delivered its result here still holds this loop
    // until its frame unwinds on its own thread; the loop must outlive that hold. run_for
    // returns as soon as nothing holds the loop; the bound covers work left suspended.
    context_.restart();
    context_.run_for(std::chrono::seconds(1));
}

std::size_t DrivenLoop::runUntilIdle() {
    std::size_t count = 0;
    for (;;) {
        context_.restart();
        const std::size_t ran = context_.poll();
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
    auto guard = asio::make_work_guard(context_);
    context_.restart();
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        context_.run_one_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(50)));
        if (context_.stopped()) {
            context_.restart();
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
