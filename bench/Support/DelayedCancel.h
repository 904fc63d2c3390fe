#pragma once

// A cancel a benchmark asks for some seconds into the work it measures, and how long the work
// took to end after it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

// Calls `cancel` that many seconds from now (never without a time) and notes when it did.
class DelayedCancel {
public:
    DelayedCancel(std::optional<double> seconds, std::function<void()> cancel) {
        if (!seconds) return;
        thread_ = std::jthread([this, seconds, cancel = std::move(cancel)](std::stop_token stop) {
            std::mutex mutex;
            std::unique_lock lock(mutex);
            std::condition_variable_any().wait_for(lock, stop, std::chrono::duration<double>(*seconds), [] { return false; });
            if (stop.stop_requested()) return;
            cancelledAt_ = std::chrono::steady_clock::now();
            cancel();
        });
    }
    // How long after the cancel the work ended; nothing when it ended first.
    std::optional<double> secondsSinceCancel() {
        const auto now = std::chrono::steady_clock::now();
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
        if (!cancelledAt_) return std::nullopt;
        return std::chrono::duration<double>(now - *cancelledAt_).count();
    }

private:
    std::optional<std::chrono::steady_clock::time_point> cancelledAt_;
    std::jthread thread_;
};
