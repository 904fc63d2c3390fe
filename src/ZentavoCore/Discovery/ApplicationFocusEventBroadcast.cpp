/*
 * Keeps one continuation per subscription in a table under a random key, and feeds events to all
 * of them. Delivery works on a copy of the table's continuations, while finishing takes them out.
 */
#include "ZentavoCore/Discovery/ApplicationFocusEventBroadcast.h"

#include <vector>

namespace zentavo::core {

// The constructor is private, which rules out make_shared. Shared ownership is required because
// stream() relies on weak_from_this().
std::shared_ptr<ApplicationFocusEventBroadcast> ApplicationFocusEventBroadcast::make() {
    return std::shared_ptr<ApplicationFocusEventBroadcast>(new ApplicationFocusEventBroadcast());
}

AsyncStream<ApplicationFocusEvent> ApplicationFocusEventBroadcast::stream() {
    const Uuid key = Uuid::random();
    auto [stream, continuation] = AsyncStream<ApplicationFocusEvent>::make(BufferingPolicy::bufferingNewest(bufferLimit));
    {
        // Registered before the stream is returned, so an event yielded before the consumer starts
        // reading is buffered for it.
        std::lock_guard guard(lock_);
        continuations_.emplace(key, continuation);
    }
    // Weak: a stream that outlives the broadcast must not keep it alive or touch it.
    continuation.setOnTermination([weak = weak_from_this(), key](StreamTermination) {
        if (const auto broadcast = weak.lock()) {
            std::lock_guard guard(broadcast->lock_);
            broadcast->continuations_.erase(key);
        }
    });
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(stream);
}

void ApplicationFocusEventBroadcast::yield(const ApplicationFocusEvent& event) {
    std::vector<AsyncStream<ApplicationFocusEvent>::Continuation> targets;
    {
        std::lock_guard guard(lock_);
        targets.reserve(continuations_.size());
        for (const auto& [key, continuation] : continuations_) targets.push_back(continuation);
    }
    for (const auto& continuation : targets) {
        (void)continuation.yield(event);
    }
}

void ApplicationFocusEventBroadcast::finish() {
    std::map<Uuid, AsyncStream<ApplicationFocusEvent>::Continuation> taken;
    {
        std::lock_guard guard(lock_);
        // The swap empties the table first, so a termination handler run by finish() erases a key
        // that is already gone, which does nothing.
        taken.swap(continuations_);
    }
    for (const auto& [key, continuation] : taken) continuation.finish();
}

std::size_t ApplicationFocusEventBroadcast::subscriberCount() const {
    std::lock_guard guard(lock_);
    return continuations_.size();
}

}  // namespace zentavo::core
