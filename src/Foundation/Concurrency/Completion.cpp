/*
 * Waiters queue under a mutex until the first finish() sets the flag, takes the whole list and
 * resumes it outside the lock.
 */
#include "Foundation/Concurrency/Completion.h"

namespace zentavo {

asio::awaitable<void> OneShotEvent::wait() {
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            co_return;
        }
    }
    std::function<void(Resumer)> enqueue = [this](Resumer resumer) {
        {
            std::lock_guard lock(mutex_);
            // Checked again because finish() may have run since the first check; a resumer queued
            // after that would never be resumed.
            if (!finished_) {
                waiters_.push_back(std::move(resumer));
                return;
            }
        }
        resumer.resume();
    };
    co_await suspendUntilResumed(std::move(enqueue));
}

bool OneShotEvent::finish() {
    return finish(std::function<void()>{});
}

bool OneShotEvent::finish(const std::function<void()>& publish) {
    std::vector<Resumer> taken;
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            return false;
        }
        // If this throws, the flag stays false and the waiters stay queued, so a later finish()
        // can still succeed.
        if (publish) {
            publish();
        }
        finished_ = true;
        taken.swap(waiters_);
    }
    for (const auto& waiter : taken) {
        waiter.resume();
    }
    return true;
}

bool OneShotEvent::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

}  // namespace zentavo
