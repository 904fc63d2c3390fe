#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace zentavo {

// A value reachable only through its own mutex: `with` runs a short function on the value
// while holding the lock and hands back what it returns. The function must not wait, block or
// call foreign code (a callback, another component's lock): take what is needed out and act
// on it after `with` returns.
template <typename T>
class Locked {
public:
    template <typename... Args>
    explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    template <typename Function>
    decltype(auto) with(Function&& function) {
        const std::lock_guard lock(mutex_);
        return std::forward<Function>(function)(value_);
    }
    template <typename Function>
    decltype(auto) with(Function&& function) const {
        const std::lock_guard lock(mutex_);
        return std::forward<Function>(function)(std::as_const(value_));
    }

    [[nodiscard]] T copy() const {
        const std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

}  // namespace zentavo
