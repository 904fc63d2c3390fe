/*
 * Hands out one cached X connection under a mutex, replacing it on the next request after it
 * reports an error; the mutex stays held while opening, so concurrent callers wait for that
 * attempt.
 */
#include "Platform/X11/X11Session.h"

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"

namespace zentavo::platform {

namespace {
constexpr auto kRetryInterval = std::chrono::seconds(1);
}

X11Session::X11Session(std::string displayName) : displayName_(std::move(displayName)) {}

std::shared_ptr<X11Session> X11Session::shared() {
    static const auto session = std::make_shared<X11Session>();
    return session;
}

std::shared_ptr<X11Connection> X11Session::connection() {
    std::lock_guard lock(mutex_);
    if (connection_ && !connection_->hasError()) return connection_;
    if (connection_) {
        logX11Fault("the connection to the X server broke; reconnecting");
        connection_.reset();
    }
    const auto now = std::chrono::steady_clock::now();
    if (attempted_ && now - lastAttempt_ < kRetryInterval) return nullptr;
    attempted_ = true;
    // Recorded before the open, so a throwing attempt counts too: after one at 10.0 s, calls until
    // 11.0 s get nullptr.
    lastAttempt_ = now;
    try {
        connection_ = X11Connection::open(displayName_);
    } catch (const X11Error& error) {
        logX11Fault(error.message());
    }
    return connection_;
}

}  // namespace zentavo::platform
