#include "Platform/X11/Capture/X11DamageTracker.h"

#include <algorithm>

namespace zentavo::platform {

X11DamageTracker::X11DamageTracker(xcb_connection_t* connection, std::optional<std::uint8_t> firstEvent)
    : connection_(connection), firstEvent_(firstEvent) {}

X11DamageTracker::~X11DamageTracker() {
    // A damage object of a window that is gone went with it; destroying it again only fails.
    for (const auto& [window, damage] : watched_) xcb_damage_destroy(connection_, damage);
}

bool X11DamageTracker::takeEvent(const xcb_generic_event_t& event) {
    if (!firstEvent_ || (event.response_type & 0x7f) != *firstEvent_ + XCB_DAMAGE_NOTIFY) return false;
    const xcb_damage_damage_t damage = reinterpret_cast<const xcb_damage_notify_event_t&>(event).damage;
    reported_.push_back(damage);
    // Cleared at once, so that the next change reports again.
    xcb_damage_subtract(connection_, damage, XCB_NONE, XCB_NONE);
    return true;
}

bool X11DamageTracker::hasReportsFrom(const std::set<xcb_window_t>& windows) const {
    if (!firstEvent_) return true;
    for (const auto window : windows) {
        const auto it = watched_.find(window);
        if (it != watched_.end() && std::find(reported_.begin(), reported_.end(), it->second) != reported_.end()) return true;
    }
    return false;
}

X11DamageTracker::Changes X11DamageTracker::take(const std::vector<xcb_window_t>& windows) {
    Changes changes;
    if (!firstEvent_) {
        changes.anything = true;
        return changes;
    }
    for (const auto damage : reported_) {
        for (const auto& [window, watchedDamage] : watched_) {
            if (watchedDamage != damage) continue;
            changes.windows.insert(window);
            ++changes.reports[window];
        }
    }
    std::map<xcb_window_t, xcb_damage_damage_t> watched;
    for (const auto window : windows) {
        if (auto it = watched_.find(window); it != watched_.end()) {
            watched.insert(*it);
            watched_.erase(it);
            continue;
        }
        const xcb_damage_damage_t damage = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        watched.emplace(window, damage);
        changes.anything = true;
    }
    // Windows no longer listed (destroyed, or reparented by a window manager): their damage
    // objects would otherwise live on in the server and keep reporting.
    for (const auto& [window, damage] : watched_) xcb_damage_destroy(connection_, damage);
    watched_ = std::move(watched);
    reported_.clear();
    return changes;
}

}  // namespace zentavo::platform
