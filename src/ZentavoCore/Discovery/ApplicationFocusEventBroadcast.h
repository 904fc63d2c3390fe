#pragma once

#include "Foundation/Concurrency/AsyncStream.h"
#include "Foundation/Uuid/Uuid.h"
#include "ZentavoCore/Discovery/ApplicationFocusEvent.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace zentavo::core {

// Hands each focus event to every current subscriber. Each subscriber's stream keeps the newest
// 64 undelivered events, so a stalled consumer costs bounded memory. The lock guards only the
// subscriber table and is never held while an event is delivered or a stream is finished, so a
// stream ending during delivery cannot deadlock. Safe to share between threads.
class ApplicationFocusEventBroadcast : public std::enable_shared_from_this<ApplicationFocusEventBroadcast> {
public:
    static constexpr std::size_t bufferLimit = 64;

    [[nodiscard]] static std::shared_ptr<ApplicationFocusEventBroadcast> make();

    // A new, independent subscription; it leaves the table when its consumer stops or finish() runs.
    [[nodiscard]] AsyncStream<ApplicationFocusEvent> stream();
    // Every subscriber present when the table is copied gets the event; later ones do not.
    void yield(const ApplicationFocusEvent& event);
    // Ends every current subscription; later subscribers receive later events normally.
    void finish();

    [[nodiscard]] std::size_t subscriberCount() const;

private:
    ApplicationFocusEventBroadcast() = default;

    mutable std::mutex lock_;
    std::map<Uuid, AsyncStream<ApplicationFocusEvent>::Continuation> continuations_;
};

}  // namespace zentavo::core
