#pragma once

#include "Foundation/Time/RationalTime.h"
#include "ZentavoCore/Media/LiveOutput.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::app {

// The shareable live output window as the application model drives it. The window itself
// (its renderer, slates and frame mailbox) is a view of its own; the model only opens and
// closes live epochs on it and shows its slates, so it talks to it through this seam.
// Every operation runs on the main actor.
class LiveOutputWindowControlling {
public:
    virtual ~LiveOutputWindowControlling() = default;

    // Receives the composed frames of the live session; any thread may call it.
    [[nodiscard]] virtual std::shared_ptr<core::LiveOutputSink> sink() = 0;

    virtual asio::awaitable<void> beginSession(std::uint64_t epoch) = 0;
    virtual asio::awaitable<void> presentPaused() = 0;
    virtual asio::awaitable<void> presentResuming(RationalTime notBefore) = 0;
    // Closes the current epoch and shows the ended slate; an error slate already shown stays.
    virtual asio::awaitable<void> presentEnded() = 0;
    virtual asio::awaitable<void> presentFailure(std::string message) = 0;

    // De-miniaturizes, raises and focuses the window.
    virtual void showWindow() = 0;
    // Orders the window out without closing it; the window toggles do so only after a session.
    virtual void hideWindow() {}
    // True from the start of a live epoch until it ends or fails.
    [[nodiscard]] virtual bool isLive() const { return false; }

    // Called on the main actor when the window's renderer fails during a session.
    std::function<asio::awaitable<void>(std::string message)> failureHandler;
};

}  // namespace zentavo::app
