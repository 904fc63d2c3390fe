/*
 * Runs a sound server context on a thread of its own and lets other threads wait for its events
 * with a deadline. The constructor starts the loop and blocks until the context is ready or has
 * failed. Afterwards callers take the lock, issue requests and sleep in waitUntil(), which gives
 * the lock up so that callbacks can run and signal them. A break after that point is also reported
 * to the handler given at construction.
 */
#include "Platform/Audio/PulseThreadedConnection.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Platform/Audio/AudioError.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>

namespace zentavo::platform {

// Every failure past the creation of the loop calls teardown() before throwing, since the
// destructor does not run for a constructor that throws. The context is set up without the lock
// because the loop's thread does not run yet.
PulseThreadedConnection::PulseThreadedConnection(const Options& options, BrokenHandler onBroken)
    : onBroken_(std::move(onBroken)) {
    const ScopedBlockingCall blocking("connect to the sound server");
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) throw AudioError("Could not create the sound server connection.");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), options.clientName.c_str());
    if (context_ == nullptr) {
        teardown();
        throw AudioError("Could not create the sound server connection.");
    }
    pa_context_set_state_callback(context_, &PulseThreadedConnection::contextChanged, this);
    if (pa_context_connect(context_, options.server ? options.server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        // Read before teardown(), which releases the context that holds the error.
        const std::string reason = lastError();
        teardown();
        throw AudioError("Could not connect to the sound server: " + reason);
    }
    // Linux allows 15 characters and a terminator: "zentavo-playback" has 16 and becomes
    // "zentavo-playbac".
    pa_threaded_mainloop_set_name(mainloop_, options.threadName.substr(0, 15).c_str());
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        teardown();
        throw AudioError("Could not start the sound server connection.");
    }
    // Carries the reason out of the locked block: teardown() frees the loop, so the lock must have
    // been released before.
    std::optional<std::string> failure;
    {
        Lock lock(*this);
        if (!waitUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, deadline)) {
            failure = isBroken() ? lastError() : "no answer in time";
        } else {
            // Set only now, so a failure while connecting is reported by the exception alone and
            // not to the handler as well.
            ready_ = true;
        }
    }
    if (failure) {
        teardown();
        throw AudioError("Could not connect to the sound server: " + *failure);
    }
}

PulseThreadedConnection::~PulseThreadedConnection() { teardown(); }

void PulseThreadedConnection::teardown() {
    if (mainloop_ == nullptr) return;
    pa_threaded_mainloop_lock(mainloop_);
    if (context_ != nullptr) {
        // Disconnecting changes the context's state; with the callback still set, a deliberate
        // close would be reported as a break.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    // Joins the loop's thread, which needs the lock to finish, so calling this with the lock held
    // would deadlock.
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}

PulseThreadedConnection::Lock::Lock(const PulseThreadedConnection& connection) : mainloop_(connection.mainloop_) {
    pa_threaded_mainloop_lock(mainloop_);
}

PulseThreadedConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(mainloop_); }

void PulseThreadedConnection::contextChanged(pa_context* context, void* user) {
    auto* self = static_cast<PulseThreadedConnection*>(user);
    const auto state = pa_context_get_state(context);
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && self->ready_ && self->onBroken_) {
        self->onBroken_("The sound server connection broke: " + self->lastError());
    }
    self->signal();
}

bool PulseThreadedConnection::isBroken() const {
    const auto state = pa_context_get_state(context_);
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

std::string PulseThreadedConnection::lastError() const { return pa_strerror(pa_context_errno(context_)); }

// The 0 means that the signalling side does not wait for the woken thread to have looked at its
// data.
void PulseThreadedConnection::signal() const { pa_threaded_mainloop_signal(mainloop_, 0); }

bool PulseThreadedConnection::waitUntil(const std::function<bool()>& ready,
                                        std::chrono::steady_clock::time_point deadline) {
    const ScopedBlockingCall blocking("wait for the sound server");
    // The loop's condition has no timeout of its own: a timer on the loop wakes the wait at the
    // deadline, so a server that never answers cannot hold the caller.
    struct Alarm {
        const PulseThreadedConnection* connection;
        bool rang = false;
    } alarm{this};
    const auto remaining =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // With no time left the condition is still checked once, so a result that is already there is
    // not lost.
    if (remaining.count() <= 0) return ready();
    // The time left is added to the library's own clock, because the deadline is on a different
    // one and their absolute values need not match.
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(remaining.count()),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
            auto* a = static_cast<Alarm*>(user);
            a->rang = true;
            a->connection->signal();
        },
        &alarm);
    bool result = false;
    while (true) {
        // Tested before every sleep and ahead of the alarm: a condition that already holds returns
        // at once, one met just at the deadline still counts, and a wake-up meant for something
        // else only goes round again.
        if (ready()) {
            result = true;
            break;
        }
        // Without a timer nothing would bound the sleep, so the wait gives up instead.
        if (isBroken() || alarm.rang || timer == nullptr) break;
        pa_threaded_mainloop_wait(mainloop_);
    }
    // The timer points at `alarm` on this stack and must be gone before the function returns.
    if (timer != nullptr) pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
    return result;
}

}  // namespace zentavo::platform
