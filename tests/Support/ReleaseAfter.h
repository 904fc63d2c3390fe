#pragma once

// For tests of operations that a fault could hold forever (a read from a FIFO nobody writes,
// a connection nobody answers): the operation runs while a helper stands ready to undo the
// hold, so a faulty build fails its assertions instead of hanging the suite.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zentavo::testing {

// Runs `body`; if it has not returned after `patience`, another thread runs `release` once.
// Nothing is timed: a correct build never needs the release, and the test asserts on what
// `body` reports, not on how long it took.
inline void runWithRelease(const std::function<void()>& body, const std::function<void()>& release,
                           std::chrono::seconds patience = std::chrono::seconds(60)) {
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    std::thread helper([&] {
        std::unique_lock guard(lock);
        changed.wait_for(guard, patience, [&] { return finished; });
        const bool needed = !finished;
        guard.unlock();
        if (needed) release();
    });
    const auto finish = [&] {
        {
            const std::lock_guard guard(lock);
            finished = true;
        }
        changed.notify_all();
        helper.join();
    };
    try {
        body();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace zentavo::testing
