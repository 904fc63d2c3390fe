#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace zentavo::platform {

// Keeps one of our top-level windows in front of the windows a window manager stacks later (a
// full-screen application brought to the front): while it watches a window, it asks the X server
// every `interval` whether a managed window covers it and raises it when one does. The questions
// go over a connection and a thread of its own, made on the first watch(), so the thread that
// draws the window never waits on the server for them, however busy the server is.
class X11StackingGuard {
public:
    // An empty `displayName` is $DISPLAY, the server the toolkit talks to.
    explicit X11StackingGuard(std::string displayName = {},
                              std::chrono::milliseconds interval = std::chrono::milliseconds(250));
    X11StackingGuard(const X11StackingGuard&) = delete;
    X11StackingGuard& operator=(const X11StackingGuard&) = delete;
    // Stops the thread: one that waits on a server which no longer answers is cut off from it.
    ~X11StackingGuard();

    // Watches `window` (the X window of a top-level widget, shown or about to be), checking at
    // once; a window the server does not know (destroyed meanwhile) is never raised.
    void watch(std::uint32_t window);
    // Stops watching; a check under way may still raise the window once.
    void stop();

    // How many checks the thread has finished (for tests that wait for one after a change).
    [[nodiscard]] std::uint64_t checks() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace zentavo::platform
