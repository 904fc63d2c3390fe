#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct pa_context;
struct pa_mainloop;

namespace zentavo::platform {

// One short-lived connection to the PulseAudio server (PipeWire serves the same protocol),
// driven by the calling thread. The server is the one PULSE_SERVER names, else the user's
// default; a server that is not running is never started on the way. Every wait has a
// deadline, so a hung server cannot hang the caller.
class PulseConnection {
public:
    // Connects, or throws AudioError with the server's reason.
    explicit PulseConnection(const std::string& clientName,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    [[nodiscard]] pa_context* context() const { return context_; }

    // Dispatches server events until `done()` holds. Throws AudioError when the deadline
    // passes or the connection breaks first.
    void runUntil(const std::function<bool()>& done, const char* step);

    // The server's text for the context's last error.
    [[nodiscard]] std::string lastError() const;

private:
    std::chrono::steady_clock::time_point deadline_;
    pa_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace zentavo::platform
