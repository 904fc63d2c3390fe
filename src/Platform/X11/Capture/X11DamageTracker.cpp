#include "Platform/X11/Capture/X11DamageTracker.h"

#include <algorithm>

namespace zentavo::platform {

std::unique_ptr<X11DamageTracker> X11DamageTracker::onConnection(xcb_connection_t* connection) {
    std::optional<std::uint8_t> firstEvent;
    xcb_prefetch_extension_data(connection, &xcb_damage_id);
    if (const auto* extension = xcb_get_extension_data(connection, &xcb_damage_id); extension != nullptr && extension->present) {
        X11Reply<xcb_damage_query_version_reply_t> version(
            xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
        if (version) firstEvent = extension->first_event;
    }
    return std::make_unique<X11DamageTracker>(connection, firstEvent);
}

X11DamageTracker::X11DamageTracker(xcb_connection_t* connection, std::optional<std::uint8_t> firstEvent)
    : connection_(connection), firstEvent_(firstEvent) {}

bool X11DamageTracker::takeEvent(const xcb_generic_event_t& event, xcb_window_t* window) {
    if ((event.response_type & 0x7f) == XCB_DESTROY_NOTIFY && (event.response_type & 0x80) == 0) {
        // Its damage object went with it (destroying it again only fails); a window made later under the same ID (X clients use
        // IDs again) is another window, watched afresh, and nothing gathered for this one is its.
        const xcb_window_t gone = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window;
        if (const auto it = watched_.find(gone); it != watched_.end()) {
            createdAt_.erase(it->second.id());
            windowOf_.erase(it->second.id());
            watched_.erase(it);
            listed_.clear();
        }
        gathered_.erase(gone);
        return false;
    }
    if (!firstEvent_ || (event.response_type & 0x7f) != *firstEvent_ + XCB_DAMAGE_NOTIFY) return false;
    const auto& report = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
    const auto it = windowOf_.find(report.damage);
    if (window) *window = it != windowOf_.end() ? it->second : XCB_NONE;
    // Cleared at once, so that the next change reports again; where repaints are gathered, what
    // is cleared joins them.
    const auto gathered = it != windowOf_.end() ? gathered_.find(it->second) : gathered_.end();
    // A new damage object reports the whole window at once, as a cue to paint it: no repaint at
    // all. Whatever else that report gathered is dropped with it, which only keeps a place out
    // longer.
    bool initial = false;
    if (const auto created = createdAt_.find(report.damage); created != createdAt_.end()) {
        initial = static_cast<std::int16_t>(report.sequence - static_cast<std::uint16_t>(created->second)) <= 0;
        if (!initial) createdAt_.erase(created);
    }
    if (gathered != gathered_.end() && !initial) {
        xcb_damage_subtract(connection_, report.damage, XCB_NONE, scratch_.id());
        xcb_xfixes_union_region(connection_, scratch_.id(), gathered->second.region.id(), gathered->second.region.id());
        gathered->second.grown = true;
    } else {
        xcb_damage_subtract(connection_, report.damage, XCB_NONE, XCB_NONE);
    }
    // An event carries the number of the last of our requests the server had executed when it
    // was sent (its low 16 bits; far fewer of our requests lie between a copy and its reports).
    const auto copied = copiedAfter_.find(report.damage);
    const bool heldByCopy =
        copied != copiedAfter_.end() && static_cast<std::int16_t>(report.sequence - static_cast<std::uint16_t>(copied->second)) <= 0;
    if (!heldByCopy) reported_.push_back(report.damage);
    return true;
}

bool X11DamageTracker::gatherRepaints(xcb_window_t window, xcb_window_t departed) {
    if (!firstEvent_ || !watched_.contains(window)) return false;
    if (!scratch_) {
        const xcb_xfixes_region_t scratch = xcb_generate_id(connection_);
        xcb_xfixes_create_region(connection_, scratch, 0, nullptr);
        scratch_ = X11Region(connection_, scratch);
    }
    if (const auto it = gathered_.find(window); it != gathered_.end()) {
        if (it->second.departed == departed) return false;
        xcb_xfixes_set_region(connection_, it->second.region.id(), 0, nullptr);
        it->second.grown = false;
        it->second.departed = departed;
        return true;
    }
    const xcb_xfixes_region_t region = xcb_generate_id(connection_);
    xcb_xfixes_create_region(connection_, region, 0, nullptr);
    gathered_.emplace(window, Gathered{X11Region(connection_, region), false, departed});
    return true;
}

void X11DamageTracker::arrivedInside(xcb_window_t window, xcb_window_t arrived) {
    if (const auto it = gathered_.find(window); it != gathered_.end() && it->second.departed == arrived) it->second.departed = XCB_NONE;
}

void X11DamageTracker::stopGathering(xcb_window_t window) { gathered_.erase(window); }

std::optional<std::vector<X11Rect>> X11DamageTracker::repainted(xcb_window_t window, std::int32_t originX, std::int32_t originY) {
    const auto it = gathered_.find(window);
    if (it == gathered_.end() || !it->second.grown) return std::nullopt;
    it->second.grown = false;
    X11Reply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(connection_, xcb_xfixes_fetch_region(connection_, it->second.region.id()), nullptr));
    if (!reply) return std::nullopt;
    std::vector<X11Rect> rects;
    const xcb_rectangle_t* boxes = xcb_xfixes_fetch_region_rectangles(reply.get());
    const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    rects.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) rects.push_back({originX + boxes[i].x, originY + boxes[i].y, boxes[i].width, boxes[i].height});
    return rects;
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
        const auto reporter = windowOf_.find(damage);
        if (reporter == windowOf_.end()) continue;
        changes.windows.insert(reporter->second);
        ++changes.reports[reporter->second];
    }
    // The same windows as last time, none destroyed since: each is watched already, and thousands
    // of them cost nothing to list again.
    if (windows == listed_) {
        reported_.clear();
        return changes;
    }
    std::map<xcb_window_t, X11Damage> watched;
    for (const auto window : windows) {
        if (auto it = watched_.find(window); it != watched_.end()) {
            watched.insert(watched_.extract(it));
            continue;
        }
        const xcb_damage_damage_t damage = xcb_generate_id(connection_);
        createdAt_[damage] = xcb_damage_create(connection_, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY).sequence;
        // A request after it, so that a report of a later repaint carries a later number than
        // the report of the creation itself.
        xcb_no_operation(connection_);
        watched.emplace(window, X11Damage(connection_, damage));
        windowOf_.emplace(damage, window);
        changes.anything = true;
    }
    // Windows no longer listed (destroyed, or reparented by a window manager), those left in
    // watched_: their damage objects would otherwise live on in the server and keep reporting.
    for (const auto& [window, left] : watched_) {
        createdAt_.erase(left.id());
        windowOf_.erase(left.id());
    }
    watched_ = std::move(watched);
    listed_ = windows;
    std::erase_if(gathered_, [this](const auto& entry) { return !watched_.contains(entry.first); });
    reported_.clear();
    return changes;
}

}  // namespace zentavo::platform
