#pragma once

#include "ZentavoApp/Shortcuts/GlobalShortcutRegistering.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::platform {
class X11Connection;
}

namespace zentavo::app {

// The four global shortcuts as passive key grabs (XGrabKey) on the root window: Ctrl+Shift
// with a digit, also with Caps Lock and Num Lock on, since the server compares the whole
// modifier state. A grab another client already holds is refused by the server (BadAccess).
// A reader thread waits on the connection and hands each recognised press to the main actor,
// where the handler runs after the key event has been handled.
class GlobalShortcutManager final : public GlobalShortcutRegistering,
                                    public std::enable_shared_from_this<GlobalShortcutManager> {
public:
    // Connects to `displayName` ($DISPLAY when empty). Without a server the manager exists but
    // every registration reports that shortcut handling could not be installed.
    static std::shared_ptr<GlobalShortcutManager> make(const std::string& displayName = {});
    ~GlobalShortcutManager() override;
    GlobalShortcutManager(const GlobalShortcutManager&) = delete;
    GlobalShortcutManager& operator=(const GlobalShortcutManager&) = delete;

    std::optional<std::string> registerShortcuts(const ShortcutSettings& settings,
                                                 std::function<void(ShortcutAction)> handler) override;

    // The hot keys installed now, in action order.
    [[nodiscard]] std::size_t registeredCount() const;

private:
    explicit GlobalShortcutManager(std::shared_ptr<platform::X11Connection> connection);
    struct HotKey {
        std::uint8_t keycode = 0;
        ShortcutAction action = ShortcutAction::startStop;
    };
    void unregisterAll();
    void readEvents();
    [[nodiscard]] std::optional<std::uint8_t> keycodeFor(ShortcutKey key) const;
    [[nodiscard]] std::vector<std::uint16_t> modifierVariants() const;

    std::shared_ptr<platform::X11Connection> connection_;
    mutable std::mutex mutex_;  // guards hotKeys_ and actionHandler_
    std::vector<HotKey> hotKeys_;
    std::function<void(ShortcutAction)> actionHandler_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace zentavo::app
