#include "ZentavoApp/Shortcuts/GlobalShortcutManager.h"

#include "Foundation/Concurrency/MainActor.h"
#include "Platform/X11/X11Connection.h"

#include <asio/post.hpp>
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zentavo::app {

namespace {

constexpr std::uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr std::uint32_t numLockKeysym = 0xff7f;

std::uint32_t keysym(ShortcutKey key) { return static_cast<std::uint32_t>(digit(key)); }  // XK_0..XK_9 are ASCII

}  // namespace

std::shared_ptr<GlobalShortcutManager> GlobalShortcutManager::make(const std::string& displayName) {
    std::shared_ptr<platform::X11Connection> connection;
    try {
        connection = platform::X11Connection::open(displayName);
    } catch (const std::exception&) {
    }
    std::shared_ptr<GlobalShortcutManager> manager(new GlobalShortcutManager(std::move(connection)));
    // Started once the manager is shared, so the reader can hand presses on through a weak reference.
    if (manager->connection_) manager->reader_ = std::thread([raw = manager.get()] { raw->readEvents(); });
    return manager;
}

GlobalShortcutManager::GlobalShortcutManager(std::shared_ptr<platform::X11Connection> connection)
    : connection_(std::move(connection)) {
    if (!connection_) return;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

GlobalShortcutManager::~GlobalShortcutManager() {
    stopping_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }
    if (reader_.joinable()) reader_.join();
    if (connection_) unregisterAll();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::size_t GlobalShortcutManager::registeredCount() const {
    std::lock_guard guard(mutex_);
    return hotKeys_.size();
}

std::optional<std::uint8_t> GlobalShortcutManager::keycodeFor(ShortcutKey key) const {
    xcb_connection_t* c = connection_->raw();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const std::uint8_t first = setup->min_keycode;
    const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    platform::X11Reply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
    if (!mapping) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    const std::uint32_t wanted = keysym(key);
    for (int code = 0; code < count; ++code) {
        for (int level = 0; level < perCode; ++level) {
            if (syms[code * perCode + level] == wanted) return static_cast<std::uint8_t>(first + code);
        }
    }
    return std::nullopt;
}

// The server matches the whole modifier state, so each grab is repeated with Caps Lock and
// Num Lock (whichever modifier carries it on this keyboard).
std::vector<std::uint16_t> GlobalShortcutManager::modifierVariants() const {
    xcb_connection_t* c = connection_->raw();
    std::uint16_t numLock = 0;
    platform::X11Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    const xcb_setup_t* setup = xcb_get_setup(c);
    const std::uint8_t first = setup->min_keycode;
    const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    platform::X11Reply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
    if (modifiers && mapping) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const int perModifier = modifiers->keycodes_per_modifier;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int perCode = mapping->keysyms_per_keycode;
        for (int modifier = 0; modifier < 8 && numLock == 0; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code < first || code >= first + count) continue;
                for (int level = 0; level < perCode; ++level) {
                    if (syms[(code - first) * perCode + level] == numLockKeysym) numLock = static_cast<std::uint16_t>(1U << modifier);
                }
            }
        }
    }
    std::vector<std::uint16_t> variants{ctrlShift, static_cast<std::uint16_t>(ctrlShift | XCB_MOD_MASK_LOCK)};
    if (numLock != 0) {
        variants.push_back(static_cast<std::uint16_t>(ctrlShift | numLock));
        variants.push_back(static_cast<std::uint16_t>(ctrlShift | numLock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

void GlobalShortcutManager::unregisterAll() {
    std::vector<HotKey> keys;
    {
        std::lock_guard guard(mutex_);
        keys.swap(hotKeys_);
        actionHandler_ = nullptr;
    }
    if (!connection_ || keys.empty()) return;
    xcb_connection_t* c = connection_->raw();
    const auto variants = modifierVariants();
    for (const HotKey& key : keys) {
        for (const std::uint16_t modifiers : variants) xcb_ungrab_key(c, key.keycode, connection_->root(), modifiers);
    }
    xcb_flush(c);
}

std::optional<std::string> GlobalShortcutManager::registerShortcuts(const ShortcutSettings& settings,
                                                                    std::function<void(ShortcutAction)> handler) {
    unregisterAll();
    {
        std::lock_guard guard(mutex_);
        actionHandler_ = std::move(handler);
    }
    if (auto error = settings.validationError()) return error;
    if (!connection_ || connection_->hasError()) {
        const int status = connection_ ? xcb_connection_has_error(connection_->raw()) : -1;
        return "Global shortcut event handling could not be installed (" + std::to_string(status) + ").";
    }
    xcb_connection_t* c = connection_->raw();
    const auto variants = modifierVariants();
    std::vector<HotKey> installed;
    for (const ShortcutAction action : allShortcutActions) {
        const ShortcutKey key = settings.key(action);
        const auto keycode = keycodeFor(key);
        bool refused = !keycode;
        std::vector<std::uint16_t> grabbed;
        for (const std::uint16_t modifiers : variants) {
            if (refused) break;
            platform::X11Reply<xcb_generic_error_t> error(xcb_request_check(
                c, xcb_grab_key_checked(c, 1, connection_->root(), modifiers, *keycode, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC)));
            if (error) {
                // BadAccess: another client holds it. Any other refusal is reported the same way.
                refused = true;
            } else {
                grabbed.push_back(modifiers);
            }
        }
        if (refused) {
            for (const std::uint16_t modifiers : grabbed) xcb_ungrab_key(c, *keycode, connection_->root(), modifiers);
            {
                std::lock_guard guard(mutex_);
                hotKeys_ = std::move(installed);
            }
            unregisterAll();
            return title(key) + " is already in use by another application.";
        }
        installed.push_back(HotKey{*keycode, action});
        std::lock_guard guard(mutex_);
        hotKeys_ = installed;
    }
    xcb_flush(c);
    return std::nullopt;
}

void GlobalShortcutManager::readEvents() {
    xcb_connection_t* c = connection_->raw();
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stopping_) {
        while (auto* raw = xcb_poll_for_event(c)) {
            platform::X11Reply<xcb_generic_event_t> event(raw);
            if ((event->response_type & 0x7F) != XCB_KEY_PRESS) continue;
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            std::optional<ShortcutAction> action;
            {
                std::lock_guard guard(mutex_);
                for (const HotKey& key : hotKeys_) {
                    if (key.keycode == press->detail) action = key.action;
                }
            }
            if (!action || !MainActor::isInstalled()) continue;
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
        if (xcb_connection_has_error(c)) return;
        if (::poll(fds, 2, -1) < 0) continue;
    }
}

}  // namespace zentavo::app
