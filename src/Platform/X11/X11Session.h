#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace zentavo::platform {

class X11Connection;

// A connection that comes back after the X server went away: the providers that poll displays
// and the pointer keep one session and ask it for the current connection on every read.
// Thread-safe.
class X11Session {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11Session(std::string displayName = {});

    // The process-wide session on $DISPLAY.
    static std::shared_ptr<X11Session> shared();

    // The live connection, reconnecting when the last one broke; nullptr when no server can be
    // reached. Attempts are spaced by a second so a polling caller does not hammer a dead
    // display, and the failure is logged, not thrown.
    [[nodiscard]] std::shared_ptr<X11Connection> connection();

    [[nodiscard]] const std::string& displayName() const noexcept { return displayName_; }

private:
    const std::string displayName_;
    std::mutex mutex_;
    std::shared_ptr<X11Connection> connection_;
    std::chrono::steady_clock::time_point lastAttempt_{};
    bool attempted_ = false;
};

}  // namespace zentavo::platform
