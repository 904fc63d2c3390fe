/*
 * Runs a worker thread that repeatedly checks whether the watched window is covered and raises it
 * if so. watch() and the destructor only change the shared State under its mutex and signal the
 * condition variable; the worker copies what it needs and releases the mutex before talking to the
 * server. The X connection belongs to the worker alone, and only its socket number is shared, so
 * that destruction can interrupt a blocked request.
 */
#include "Platform/X11/X11StackingGuard.h"

#include "Foundation/Concurrency/ThreadName.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Log.h"
#include "Platform/X11/X11WindowProperties.h"

#include <sys/socket.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace zentavo::platform {

struct X11StackingGuard::State {
    std::string displayName;
    std::chrono::milliseconds interval;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t window = 0;      // 0 while nothing is watched
    std::uint64_t generation = 0;  // counts watch() calls: a new one is checked at once
    bool stopping = false;
    int socket = -1;  // the connection's while the thread holds one, for the destructor to cut
    std::uint64_t checks = 0;

    void run();
};

void X11StackingGuard::State::run() {
    std::shared_ptr<X11Connection> connection;
    std::uint64_t checked = 0;       // the generation of the last check
    std::uint64_t failedAt = 0;      // the generation whose connection attempt failed
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (window == 0) {
            changed.wait(lock, [&] { return stopping || window != 0; });
            continue;
        }
        if (checked == generation) {
            // With a 250 ms interval, watch() moving generation from 1 to 2 ends this wait early;
            // otherwise the timeout leads to another check of the same window.
            changed.wait_for(lock, interval, [&] { return stopping || generation != checked; });
            if (stopping || window == 0) continue;
        }
        // Taken before unlocking, so a watch() during the check leaves generation ahead and the
        // next pass does not wait.
        checked = generation;
        const std::uint32_t watched = window;
        lock.unlock();
        // A failed open is not retried for the same generation; the next watch() allows another
        // attempt.
        if ((!connection || connection->hasError()) && failedAt != checked) {
            const bool lost = connection != nullptr;
            {
                // Withdrawn before the connection closes, since the descriptor number could be
                // reused and the destructor would shut down something else.
                const std::lock_guard guard(mutex);
                socket = -1;
            }
            connection.reset();
            try {
                connection = X11Connection::open(displayName);
                const std::lock_guard guard(mutex);
                socket = xcb_get_file_descriptor(connection->raw());
            } catch (const std::exception& error) {
                failedAt = checked;
                logX11Fault(std::string(lost ? "the connection that keeps the session controls in front broke: "
                                             : "the session controls cannot be kept in front: ") +
                            error.what());
            }
        }
        if (connection && !connection->hasError()) {
            xcb_connection_t* c = connection->raw();
            if (X11WindowProperties::isCoveredByManagedWindow(c, watched)) X11WindowProperties::raise(c, watched);
            // Errors about a window destroyed meanwhile come as events; nothing else is selected.
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
        }
        lock.lock();
        // Counted even when there is no usable connection, so a waiting caller still sees
        // progress.
        ++checks;
    }
    socket = -1;
    lock.unlock();
    connection.reset();
}

X11StackingGuard::X11StackingGuard(std::string displayName, std::chrono::milliseconds interval)
    : state_(std::make_shared<State>()) {
    state_->displayName = std::move(displayName);
    state_->interval = interval;
}

X11StackingGuard::~X11StackingGuard() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        // A round trip to a server that hangs would hold the join below for good.
        if (state_->socket >= 0) ::shutdown(state_->socket, SHUT_RDWR);
    }
    state_->changed.notify_all();
    // Joining must follow the release of the mutex, which the worker needs to see stopping and
    // leave its loop.
    if (thread_.joinable()) thread_.join();
}

void X11StackingGuard::watch(std::uint32_t window) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->window = window;
        ++state_->generation;
    }
    state_->changed.notify_all();
    // The mutex does not cover thread_, so calls to watch() must not overlap one another or
    // destruction.
    if (window != 0 && !thread_.joinable()) {
        thread_ = std::thread([state = state_] {
            nameCurrentThread("zentavo-stack");
            state->run();
        });
    }
}

void X11StackingGuard::stop() { watch(0); }

std::uint64_t X11StackingGuard::checks() const {
    const std::lock_guard lock(state_->mutex);
    return state_->checks;
}

}  // namespace zentavo::platform
