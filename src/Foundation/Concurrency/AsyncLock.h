#pragma once

#include "Foundation/Concurrency/Suspension.h"

#include <asio/awaitable.hpp>

#include <deque>
#include <mutex>

namespace zentavo {

// A first-in-first-out mutex for coroutines. Release hands the lock straight to the
// oldest waiter (it never becomes free while anyone waits), so operations complete in
// the order in which they asked, and an arrival after a release cannot overtake a
// waiter that has been handed the lock but has not run yet. The lock must outlive its
// guards. Waiting is not cancellable.
class AsyncLock {
public:
    class [[nodiscard]] Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncLock& lock) : lock_(&lock) {}
        Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        // Releases early; later calls and the destructor do nothing.
        void release() noexcept;
        [[nodiscard]] bool ownsLock() const noexcept { return lock_ != nullptr; }

    private:
        AsyncLock* lock_ = nullptr;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    asio::awaitable<Guard> acquire();

    // Takes the lock without waiting when it is free; an empty guard otherwise.
    Guard tryAcquire();

    [[nodiscard]] bool isLocked() const;
    [[nodiscard]] std::size_t waiterCount() const;

private:
    void releaseOne() noexcept;

    mutable std::mutex mutex_;
    bool locked_ = false;
    std::deque<Resumer> waiters_;
};

}  // namespace zentavo
