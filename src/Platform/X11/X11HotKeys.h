#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::platform {

class X11Connection;

// Keys pressed with Ctrl+Shift anywhere on the display, as passive key grabs (XGrabKey) on the
// root window. Each grab is repeated with Caps Lock and Num Lock on, since the server compares
// the whole modifier state. A grab another client already holds is refused by the server
// (BadAccess). A reader thread of its own waits on the connection and reports each press of a
// grabbed key by its index in the last grab() list.
class X11HotKeys {
public:
    // Called on the reader thread: it returns quickly.
    using PressHandler = std::function<void(std::size_t index)>;

    // Connects to `displayName` ($DISPLAY when empty). Without a server the object exists but
    // isConnected() is false and every grab is refused.
    X11HotKeys(const std::string& displayName, PressHandler onPress);
    ~X11HotKeys();
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    [[nodiscard]] bool isConnected() const;
    // The connection's xcb error status (-1 without a connection); 0 while it is sound.
    [[nodiscard]] int connectionStatus() const;

    // Releases the keys grabbed before, then grabs `keysyms` (with Ctrl+Shift) in order. When
    // one of them cannot be grabbed (no key produces it, or another client holds it), none of
    // them stays grabbed and its index is returned.
    std::optional<std::size_t> grab(const std::vector<std::uint32_t>& keysyms);
    void releaseAll();
    // The keys grabbed now.
    [[nodiscard]] std::size_t grabbedCount() const;

private:
    struct HotKey {
        std::uint8_t keycode = 0;
        std::size_t index = 0;
    };
    [[nodiscard]] std::optional<std::uint8_t> keycodeFor(std::uint32_t keysym) const;
    [[nodiscard]] std::vector<std::uint16_t> modifierVariants() const;
    void readEvents();

    std::shared_ptr<X11Connection> connection_;
    PressHandler onPress_;
    mutable std::mutex mutex_;  // guards hotKeys_
    std::vector<HotKey> hotKeys_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace zentavo::platform
