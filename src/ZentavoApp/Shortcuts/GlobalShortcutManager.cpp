#include "ZentavoApp/Shortcuts/GlobalShortcutManager.h"

#include "Foundation/Concurrency/MainActor.h"
#include "Platform/X11/X11HotKeys.h"

#include <asio/post.hpp>

#include <vector>

namespace zentavo::app {

namespace {

std::uint32_t keysym(ShortcutKey key) { return static_cast<std::uint32_t>(digit(key)); }  // XK_0..XK_9 are ASCII

}  // namespace

std::shared_ptr<GlobalShortcutManager> GlobalShortcutManager::make(const std::string& displayName) {
    std::shared_ptr<GlobalShortcutManager> manager(new GlobalShortcutManager());
    // The reader thread ends before the manager's fields do (see the destructor), so it may
    // reach the manager directly; the presses it hands on hold only a weak reference.
    manager->hotKeys_ = std::make_unique<platform::X11HotKeys>(
        displayName, [raw = manager.get()](std::size_t index) { raw->pressed(index); });
    return manager;
}

GlobalShortcutManager::~GlobalShortcutManager() { hotKeys_.reset(); }

std::size_t GlobalShortcutManager::registeredCount() const { return hotKeys_->grabbedCount(); }

void GlobalShortcutManager::pressed(std::size_t index) {
    std::optional<ShortcutAction> action;
    {
        std::lock_guard guard(mutex_);
        if (index < actions_.size()) action = actions_[index];
    }
    if (!action || !MainActor::isInstalled()) return;
    // The handler runs on the main actor, after this event has been handled.
    asio::post(MainActor::shared().executor(), [weak = weak_from_this(), a = *action] {
        auto manager = weak.lock();
        if (!manager) return;
        std::function<void(ShortcutAction)> handler;
        {
            std::lock_guard guard(manager->mutex_);
            handler = manager->actionHandler_;
        }
        if (handler) handler(a);
    });
}

std::optional<std::string> GlobalShortcutManager::registerShortcuts(const ShortcutSettings& settings,
                                                                    std::function<void(ShortcutAction)> handler) {
    hotKeys_->releaseAll();
    {
        std::lock_guard guard(mutex_);
        actions_.clear();
        actionHandler_ = std::move(handler);
    }
    if (auto error = settings.validationError()) return error;
    if (!hotKeys_->isConnected()) {
        return "Global shortcut event handling could not be installed (" +
               std::to_string(hotKeys_->connectionStatus()) + ").";
    }
    std::vector<ShortcutAction> actions(allShortcutActions.begin(), allShortcutActions.end());
    std::vector<std::uint32_t> keysyms;
    for (const ShortcutAction action : actions) keysyms.push_back(keysym(settings.key(action)));
    {
        std::lock_guard guard(mutex_);
        actions_ = actions;
    }
    if (const auto refused = hotKeys_->grab(keysyms)) {
        // A failed registration leaves no shortcut active and no handler to call.
        std::lock_guard guard(mutex_);
        actions_.clear();
        actionHandler_ = nullptr;
        return title(settings.key(actions[*refused])) + " is already in use by another application.";
    }
    return std::nullopt;
}

}  // namespace zentavo::app
