#pragma once

#include "ZentavoApp/Shortcuts/GlobalShortcutRegistering.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentavo::platform {
class X11HotKeys;
}

namespace zentavo::app {

// The four global shortcuts as X key grabs (platform::X11HotKeys): Ctrl+Shift with a digit. A
// grab another client already holds is refused. Each recognised press is handed to the main
// actor, where the handler runs after the key event has been handled.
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
    GlobalShortcutManager() = default;
    void pressed(std::size_t index);

    std::unique_ptr<platform::X11HotKeys> hotKeys_;
    mutable std::mutex mutex_;  // guards actions_ and actionHandler_
    std::vector<ShortcutAction> actions_;  // by the index of their key in the grab
    std::function<void(ShortcutAction)> actionHandler_;
};

}  // namespace zentavo::app
