/*
 * Connects to the sound server and drives its event loop on the calling thread. The constructor
 * fixes one deadline and runUntil measures against it instead of starting a fresh time-out for
 * each wait. Callbacks run from the dispatch step inside runUntil, and failures leave as
 * AudioError.
 */
#include "Platform/Audio/PulseConnection.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Platform/Audio/AudioError.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

namespace zentavo::platform {

PulseConnection::PulseConnection(const std::string& clientName, std::chrono::milliseconds timeout)
    : deadline_(std::chrono::steady_clock::now() + timeout) {
    // Waits for the server's answer, up to the time-out; a stopped server gives none.
    const ScopedBlockingCall blocking("connect to the sound server");
    mainloop_ = pa_mainloop_new();
    if (mainloop_ == nullptr) {
        throw AudioError("Could not create the sound server connection.");
    }
    context_ = pa_context_new(pa_mainloop_get_api(mainloop_), clientName.c_str());
    if (context_ == nullptr) {
        // The destructor does not run when a constructor throws, so each failure path here frees
        // what exists so far.
        pa_mainloop_free(mainloop_);
        throw AudioError("Could not create the sound server connection.");
    }
    try {
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            // The message is built while the context still exists; the catch below releases it.
            throw AudioError("Could not connect to the sound server: " + lastError());
        }
        runUntil(
            [this] {
                const auto state = pa_context_get_state(context_);
                if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
                    throw AudioError("Could not connect to the sound server: " + lastError());
                }
                return state == PA_CONTEXT_READY;
            },
            "connect to the sound server");
    } catch (...) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_mainloop_free(mainloop_);
        throw;
    }
}

PulseConnection::~PulseConnection() {
    // The context was built on the loop's API, so it goes before the loop.
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(mainloop_);
}

void PulseConnection::runUntil(const std::function<bool()>& done, const char* step) {
    const ScopedBlockingCall blocking("wait for the sound server");
    while (!done()) {
        const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline_ - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) {
            throw AudioError(std::string("The sound server did not answer in time (") + step + ").");
        }
        // The remaining time caps the poll, so a silent server cannot hold the loop past the
        // deadline; dispatch then runs the callbacks that can make done() true.
        if (pa_mainloop_prepare(mainloop_, static_cast<int>(remaining.count())) < 0 ||
            pa_mainloop_poll(mainloop_) < 0 || pa_mainloop_dispatch(mainloop_) < 0) {
            throw AudioError(std::string("The sound server connection broke (") + step + ").");
        }
        const auto state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            // The same turn may have delivered the answer before the connection dropped, so done()
            // gets one more look and a finished step is not reported as failed.
            if (done()) {
                return;
            }
            throw AudioError("The sound server connection failed: " + lastError());
        }
    }
}

std::string PulseConnection::lastError() const {
    return pa_strerror(pa_context_errno(context_));
}

}  // namespace zentavo::platform
