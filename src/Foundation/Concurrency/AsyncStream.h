#pragma once

#include "Foundation/Concurrency/Suspension.h"
#include "Foundation/Concurrency/TaskContext.h"

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zentavo {

// How a stream keeps elements that no consumer is waiting for.
struct BufferingPolicy {
    enum class Kind { unbounded, newest, oldest };
    Kind kind = Kind::unbounded;
    std::size_t limit = 0;

    static BufferingPolicy unbounded() { return {Kind::unbounded, 0}; }
    // Keeps the newest `limit` elements: a new one that finds the buffer full pushes out
    // the oldest buffered one.
    static BufferingPolicy bufferingNewest(std::size_t limit) { return {Kind::newest, limit}; }
    // Keeps the oldest `limit` elements: a new one that finds the buffer full is dropped.
    static BufferingPolicy bufferingOldest(std::size_t limit) { return {Kind::oldest, limit}; }
};

enum class YieldResult {
    enqueued,    // handed to a waiting consumer or buffered
    dropped,     // buffered at the cost of an element (the newest policy's oldest, or this one)
    terminated,  // the stream has ended; the element is discarded
};

enum class StreamTermination { finished, cancelled };

// An asynchronous sequence fed by a producer end (Continuation) from any thread and read
// by one consumer with `co_await next()`. The stream ends when the producer calls
// finish() or every producer handle is gone (the consumer then reads what is buffered
// and afterwards nullopt), or when the consumer's task is cancelled while it waits or
// the consumer end is destroyed (buffered elements are discarded). The termination
// handler runs once, on the thread that ended the stream, outside the stream's lock.
template <typename T>
class AsyncStream {
    struct State;

public:
    class Continuation {
    public:
        YieldResult yield(T value) const { return producer_->state->yield(std::move(value)); }
        void finish() const { producer_->state->terminate(StreamTermination::finished); }
        // Runs at once when the stream has already ended.
        void setOnTermination(std::function<void(StreamTermination)> handler) const {
            producer_->state->setOnTermination(std::move(handler));
        }

    private:
        friend class AsyncStream;
        struct Producer {
            explicit Producer(std::shared_ptr<State> s) : state(std::move(s)) {}
            Producer(const Producer&) = delete;
            Producer& operator=(const Producer&) = delete;
            ~Producer() { state->terminate(StreamTermination::finished); }
            std::shared_ptr<State> state;
        };
        explicit Continuation(std::shared_ptr<State> state) : producer_(std::make_shared<Producer>(std::move(state))) {}
        std::shared_ptr<Producer> producer_;
    };

    static std::pair<AsyncStream, Continuation> make(BufferingPolicy policy = BufferingPolicy::unbounded()) {
        auto state = std::make_shared<State>(policy);
        return {AsyncStream(state), Continuation(state)};
    }

    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            endConsumption();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { endConsumption(); }

    // The next element, or nullopt once the stream has ended.
    asio::awaitable<std::optional<T>> next() {
        auto state = state_;
        const auto context = taskContextOf(co_await asio::this_coro::executor);
        auto slot = std::make_shared<std::optional<T>>();
        if (state->takeReady(context.get(), *slot)) {
            co_return std::move(*slot);
        }
        TaskContext::Registration registration;
        std::function<void(Resumer)> enqueue = [&](Resumer resumer) {
            const std::uint64_t id = state->enqueueWaiter(resumer, slot);
            if (id != 0 && context) {
                registration = context->onCancel([weak = std::weak_ptr<State>(state), id] {
                    if (auto strong = weak.lock()) {
                        strong->cancelWaiter(id);
                    }
                });
            }
        };
        co_await suspendUntilResumed(std::move(enqueue));
        co_return std::move(*slot);
    }

    // Elements buffered and not yet read.
    [[nodiscard]] std::size_t bufferedCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->buffer.size();
    }

private:
    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void endConsumption() {
        if (state_) {
            state_->terminate(StreamTermination::cancelled);
        }
    }

    struct Waiter {
        std::uint64_t id;
        Resumer resumer;
        std::shared_ptr<std::optional<T>> slot;
    };

    struct State {
        explicit State(BufferingPolicy p) : policy(p) {}

        YieldResult yield(T value) {
            std::unique_lock lock(mutex);
            if (terminated) {
                return YieldResult::terminated;
            }
            if (!waiters.empty()) {
                Waiter waiter = std::move(waiters.front());
                waiters.pop_front();
                *waiter.slot = std::move(value);
                lock.unlock();
                waiter.resumer.resume();
                return YieldResult::enqueued;
            }
            switch (policy.kind) {
            case BufferingPolicy::Kind::unbounded:
                break;
            case BufferingPolicy::Kind::newest:
                if (policy.limit == 0) {
                    return YieldResult::dropped;
                }
                if (buffer.size() >= policy.limit) {
                    buffer.pop_front();
                    buffer.push_back(std::move(value));
                    return YieldResult::dropped;
                }
                break;
            case BufferingPolicy::Kind::oldest:
                if (buffer.size() >= policy.limit) {
                    return YieldResult::dropped;
                }
                break;
            }
            buffer.push_back(std::move(value));
            return YieldResult::enqueued;
        }

        // True when an element (stored in `out`) or the end (out left empty) is available
        // without waiting; a cancelled consumer task ends the stream here.
        bool takeReady(const TaskContext* context, std::optional<T>& out) {
            {
                std::lock_guard lock(mutex);
                if (!buffer.empty()) {
                    out.emplace(std::move(buffer.front()));
                    buffer.pop_front();
                    return true;
                }
                if (terminated) {
                    return true;
                }
            }
            if (context != nullptr && context->isCancelled()) {
                terminate(StreamTermination::cancelled);
                return true;
            }
            return false;
        }

        // Returns the waiter's id, or 0 when it was resumed at once.
        std::uint64_t enqueueWaiter(const Resumer& resumer, const std::shared_ptr<std::optional<T>>& slot) {
            std::unique_lock lock(mutex);
            if (!buffer.empty()) {
                *slot = std::move(buffer.front());
                buffer.pop_front();
            } else if (!terminated) {
                const std::uint64_t id = nextWaiterId++;
                waiters.push_back(Waiter{id, resumer, slot});
                return id;
            }
            lock.unlock();
            resumer.resume();
            return 0;
        }

        void cancelWaiter(std::uint64_t id) {
            {
                std::lock_guard lock(mutex);
                bool found = false;
                for (const auto& waiter : waiters) {
                    found = found || waiter.id == id;
                }
                if (!found) {
                    return;  // already served
                }
            }
            terminate(StreamTermination::cancelled);
        }

        void terminate(StreamTermination how) {
            std::deque<Waiter> taken;
            std::function<void(StreamTermination)> handler;
            {
                std::lock_guard lock(mutex);
                if (how == StreamTermination::cancelled) {
                    buffer.clear();
                }
                if (terminated) {
                    return;
                }
                terminated = true;
                endedAs = how;
                taken.swap(waiters);
                handler.swap(onTermination);
            }
            for (const auto& waiter : taken) {
                waiter.resumer.resume();
            }
            if (handler) {
                handler(how);
            }
        }

        void setOnTermination(std::function<void(StreamTermination)> handler) {
            StreamTermination how;
            {
                std::lock_guard lock(mutex);
                if (!terminated) {
                    onTermination = std::move(handler);
                    return;
                }
                how = endedAs;
            }
            if (handler) {
                handler(how);
            }
        }

        mutable std::mutex mutex;
        const BufferingPolicy policy;
        std::deque<T> buffer;
        std::deque<Waiter> waiters;
        std::uint64_t nextWaiterId = 1;
        bool terminated = false;
        StreamTermination endedAs = StreamTermination::finished;
        std::function<void(StreamTermination)> onTermination;
    };

    std::shared_ptr<State> state_;
};

}  // namespace zentavo
