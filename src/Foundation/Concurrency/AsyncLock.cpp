/*
 * Keeps a flag and a queue of waiting coroutines, both guarded by a mutex that is never held
 * across a suspension. acquire() and tryAcquire() set the flag and return a Guard. Releasing that
 * Guard leads to releaseOne(), which either clears the flag or resumes the front waiter.
 */
#include "Foundation/Concurrency/AsyncLock.h"

#include <optional>

namespace zentavo {

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released first; overwriting lock_ would leave it locked for
        // good.
        release();
        lock_ = other.lock_;
        other.lock_ = nullptr;
    }
    return *this;
}

void AsyncLock::Guard::release() noexcept {
    if (lock_ != nullptr) {
        auto* lock = lock_;
        // Cleared before the hand-over, so a second release() finds null and cannot pass the lock
        // on twice.
        lock_ = nullptr;
        lock->releaseOne();
    }
}

asio::awaitable<AsyncLock::Guard> AsyncLock::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!locked_) {
            locked_ = true;
            co_return Guard(*this);
        }
    }
    std::function<void(Resumer)> enqueue = [this](Resumer resumer) {
        {
            std::lock_guard lock(mutex_);
            if (locked_) {
                waiters_.push_back(std::move(resumer));
                return;
            }
            // Released between the first check and the suspension: take it now.
            locked_ = true;
        }
        resumer.resume();
    };
    co_await suspendUntilResumed(std::move(enqueue));
    // Whoever resumed us left locked_ set: ownership has passed to this caller.
    co_return Guard(*this);
}

AsyncLock::Guard AsyncLock::tryAcquire() {
    std::lock_guard lock(mutex_);
    if (locked_) {
        return {};
    }
    locked_ = true;
    return Guard(*this);
}

bool AsyncLock::isLocked() const {
    std::lock_guard lock(mutex_);
    return locked_;
}

std::size_t AsyncLock::waiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

void AsyncLock::releaseOne() noexcept {
    std::optional<Resumer> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // locked_ stays true: with B and C queued, this wakes B and leaves C at the front.
        next.emplace(std::move(waiters_.front()));
        waiters_.pop_front();
    }
    next->resume();
}

}  // namespace zentavo
