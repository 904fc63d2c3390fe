#include "Platform/X11/X11HotKeys.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Concurrency/ThreadName.h"
#include "Platform/X11/X11Connection.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zentavo::platform {

namespace {

constexpr std::uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr std::uint32_t numLockKeysym = 0xff7f;

}  // namespace

X11HotKeys::X11HotKeys(const std::string& displayName, PressHandler onPress) : onPress_(std::move(onPress)) {
    try {
        connection_ = X11Connection::open(displayName);
    } catch (const std::exception&) {
    }
    if (!connection_) return;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reader_ = std::thread([this] {
        nameCurrentThread("zentavo-hotkeys");
        readEvents();
    });
}

X11HotKeys::~X11HotKeys() {
    stopping_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }
    if (reader_.joinable()) reader_.join();
    if (connection_) releaseAll();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool X11HotKeys::isConnected() const { return connection_ != nullptr && !connection_->hasError(); }

int X11HotKeys::connectionStatus() const { return connection_ ? xcb_connection_has_error(connection_->raw()) : -1; }

std::size_t X11HotKeys::grabbedCount() const {
    std::lock_guard guard(mutex_);
    return hotKeys_.size();
}

std::optional<std::uint8_t> X11HotKeys::keycodeFor(std::uint32_t keysym) const {
    xcb_connection_t* c = connection_->raw();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const std::uint8_t first = setup->min_keycode;
    const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    X11Reply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
    if (!mapping) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        for (int level = 0; level < perCode; ++level) {
            if (syms[code * perCode + level] == keysym) return static_cast<std::uint8_t>(first + code);
        }
    }
    return std::nullopt;
}

// The server matches the whole modifier state, so each grab is repeated with Caps Lock and
// Num Lock (whichever modifier carries it on this keyboard).
std::vector<std::uint16_t> X11HotKeys::modifierVariants() const {
    xcb_connection_t* c = connection_->raw();
    std::uint16_t numLock = 0;
    X11Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    const xcb_setup_t* setup = xcb_get_setup(c);
    const std::uint8_t first = setup->min_keycode;
    const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    X11Reply<xcb_get_keyboard_mapping_reply_t> mapping(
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

void X11HotKeys::releaseAll() {
    std::vector<HotKey> keys;
    {
        std::lock_guard guard(mutex_);
        keys.swap(hotKeys_);
    }
    if (!connection_ || keys.empty()) return;
    xcb_connection_t* c = connection_->raw();
    const auto variants = modifierVariants();
    for (const HotKey& key : keys) {
        for (const std::uint16_t modifiers : variants) xcb_ungrab_key(c, key.keycode, connection_->root(), modifiers);
    }
    xcb_flush(c);
}

std::optional<std::size_t> X11HotKeys::grab(const std::vector<std::uint32_t>& keysyms) {
    // One checked round trip per key and modifier variant.
    const ScopedBlockingCall blocking("checked X requests");
    releaseAll();
    if (!isConnected()) return keysyms.empty() ? std::nullopt : std::optional<std::size_t>(0);
    xcb_connection_t* c = connection_->raw();
    const auto variants = modifierVariants();
    std::vector<HotKey> installed;
    for (std::size_t index = 0; index < keysyms.size(); ++index) {
        const auto keycode = keycodeFor(keysyms[index]);
        bool refused = !keycode;
        std::vector<std::uint16_t> grabbed;
        for (const std::uint16_t modifiers : variants) {
            if (refused) break;
            X11Reply<xcb_generic_error_t> error(xcb_request_check(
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
            releaseAll();
            return index;
        }
        installed.push_back(HotKey{*keycode, index});
        std::lock_guard guard(mutex_);
        hotKeys_ = installed;
    }
    xcb_flush(c);
    return std::nullopt;
}

void X11HotKeys::readEvents() {
    xcb_connection_t* c = connection_->raw();
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stopping_) {
        while (auto* raw = xcb_poll_for_event(c)) {
            X11Reply<xcb_generic_event_t> event(raw);
            if ((event->response_type & 0x7F) != XCB_KEY_PRESS) continue;
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            std::optional<std::size_t> index;
            {
                std::lock_guard guard(mutex_);
                for (const HotKey& key : hotKeys_) {
                    if (key.keycode == press->detail) index = key.index;
                }
            }
            if (index && onPress_) onPress_(*index);
        }
        if (xcb_connection_has_error(c)) return;
        if (::poll(fds, 2, -1) < 0) continue;
    }
}

}  // namespace zentavo::platform
