#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

struct pa_context;
struct pa_threaded_mainloop;

namespace zentavo::platform {

// A connection to the sound server (PipeWire serves the same protocol) driven by a thread of
// its own, for streams that run for a while: recording, playback. The server is `server`, else
// the one PULSE_SERVER names, else the user's; a server that is not running is never started.
//
// Every call into the connection's context or its streams is made under the loop's lock
// (Lock below); callbacks run on the loop's thread with the lock held. waitUntil() sleeps on
// the loop's condition: callbacks that change what it waits for call signal().
class PulseThreadedConnection {
public:
    struct Options {
        std::string clientName = "Zentavo";
        std::optional<std::string> server;
        // The loop thread's name (at most 15 characters are kept).
        std::string threadName = "zentavo-pulse";
        std::chrono::milliseconds timeout{3000};
    };
    // Runs on the loop's thread, lock held, once the connection breaks after it was ready.
    using BrokenHandler = std::function<void(const std::string& reason)>;

    // Connects; throws AudioError ("Could not connect to the sound server: " and the reason).
    explicit PulseThreadedConnection(const Options& options, BrokenHandler onBroken = {});
    // The caller has released every stream of the connection before.
    ~PulseThreadedConnection();
    PulseThreadedConnection(const PulseThreadedConnection&) = delete;
    PulseThreadedConnection& operator=(const PulseThreadedConnection&) = delete;

    [[nodiscard]] pa_threaded_mainloop* mainloop() const { return mainloop_; }
    [[nodiscard]] pa_context* context() const { return context_; }

    // Holds the loop's lock for its lifetime (not on the loop's own thread: callbacks hold it).
    class Lock {
    public:
        explicit Lock(const PulseThreadedConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

    // Under the lock: sleeps until `ready()` holds, the connection breaks or `deadline` passes;
    // whether `ready()` holds. Wakes on signal() and on the connection's own state changes.
    bool waitUntil(const std::function<bool()>& ready, std::chrono::steady_clock::time_point deadline);
    // Wakes waitUntil(); from a callback (lock held) or under the lock.
    void signal() const;

    [[nodiscard]] bool isBroken() const;
    // The server's text for the context's last error.
    [[nodiscard]] std::string lastError() const;

private:
    static void contextChanged(pa_context* context, void* user);
    void teardown();

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    BrokenHandler onBroken_;
    bool ready_ = false;  // under the lock
};

}  // namespace zentavo::platform
