#include "Platform/X11/Capture/X11DamageTracker.h"

#include <algorithm>

namespace zentavo::platform {

X11DamageTracker::X11DamageTracker(xcb_connection_t* connection, std::optional<std::uint8_t> firstEvent)
    : connection_(connection), firstEvent_(firstEvent) {}

bool X11DamageTracker::takeEvent(const xcb_generic_event_t& event, xcb_window_t* window) {
    if (!firstEvent_ || (event.response_type & 0x7f) != *firstEvent_ + XCB_DAMAGE_NOTIFY) return false;
    const auto& report = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
    if (window) {
        const auto it =
            std::find_if(watched_.begin(), watched_.end(), [&](const auto& entry) { return entry.second.id() == report.damage; });
        *window = it != watched_.end() ? it->first : XCB_NONE;
    }
    // Cleared at once, so that the next change reports again.
    xcb_damage_subtract(connection_, report.damage, XCB_NONE, XCB_NONE);
    // An event carries the number of the last of our requests the server had executed when it
    // was sent (its low 16 bits; far fewer of our requests lie between a copy and its reports).
    const auto copied = copiedAfter_.find(report.damage);
    const bool heldByCopy =
        copied != copiedAfter_.end() && static_cast<std::int16_t>(report.sequence - static_cast<std::uint16_t>(copied->second)) <= 0;
    if (!heldByCopy) reported_.push_back(report.damage);
    return true;
}

void X11DamageTracker::copied(xcb_window_t window, std::uint32_t sequence) {
    if (const auto it = watched_.find(window); it != watched_.end()) copiedAfter_[it->second.id()] = sequence;
}

bool X11DamageTracker::reported(std::optional<xcb_window_t> window) const {
    // Without the extension nothing tells a change apart: every frame counts as changed.
    if (!firstEvent_) return true;
    if (!window) return !reported_.empty();
    const auto it = watched_.find(*window);
    return it != watched_.end() && std::find(reported_.begin(), reported_.end(), it->second.id()) != reported_.end();
}

X11DamageTracker::Changes X11DamageTracker::take(const std::vector<xcb_window_t>& windows) {
    Changes changes;
    // Every report sent before a copy of the last frame came ahead of that frame's final reply,
    // and was taken with it: what arrives from now on is news.
    copiedAfter_.clear();
    if (!firstEvent_) {
        changes.anything = true;
        return changes;
    }
    for (const auto damage : reported_) {
        for (const auto& [window, watchedDamage] : watched_) {
            if (watchedDamage.id() != damage) continue;
            changes.windows.insert(window);
            ++changes.reports[window];
        }
    }
    std::map<xcb_window_t, X11Damage> watched;
    for (const auto window : windows) {
        if (auto it = watched_.find(window); it != watched_.end()) {
            watched.insert(watched_.extract(it));
            continue;
        }
        const xcb_damage_damage_t damage = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        watched.emplace(window, X11Damage(connection_, damage));
        changes.anything = true;
    }
    // Windows no longer listed (destroyed, or reparented by a window manager): their damage
    // objects would otherwise live on in the server and keep reporting.
    watched_ = std::move(watched);
    reported_.clear();
    return changes;
}

}  // namespace zentavo::platform
