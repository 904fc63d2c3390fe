/*
 * Hands pending X11 events to a callback and sleeps until the connection or a second descriptor
 * stirs; drain before waiting, since the wait sees only the socket, not events xcb has already
 * queued.
 */
#include "Platform/X11/Capture/X11EventDrain.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <utility>

namespace zentavo::platform {

void drainX11Events(xcb_connection_t* connection, const std::function<bool(const xcb_generic_event_t&)>& take,
                    X11Reply<xcb_generic_event_t> first) {
    // Only this poll reads the socket; the loop below takes what is already queued, so a steady
    // stream of events cannot hold it here.
    if (!first) first.reset(xcb_poll_for_event(connection));
    bool answered = first && take(*first);
    while (X11Reply<xcb_generic_event_t> event{xcb_poll_for_queued_event(connection)}) answered = take(*event) || answered;
    if (answered) xcb_flush(connection);
}

X11Wait waitForX11(xcb_connection_t* connection, int other, std::chrono::nanoseconds timeout) {
    // ppoll rejects a negative time, so an overdue deadline becomes a zero wait.
    const auto nanoseconds = std::max<std::int64_t>(0, timeout.count());
    const timespec limit{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
    std::array<pollfd, 2> watched{pollfd{xcb_get_file_descriptor(connection), POLLIN, 0}, pollfd{other, POLLIN, 0}};
    // A timeout or a signal also yields ready, so ready does not promise an event.
    if (::ppoll(watched.data(), other >= 0 ? 2 : 1, &limit, nullptr) < 0) return errno == EINTR ? X11Wait::ready : X11Wait::failed;
    return other >= 0 && watched[1].revents != 0 ? X11Wait::interrupted : X11Wait::ready;
}

}  // namespace zentavo::platform
