#include "Platform/X11/Capture/X11WindowLayout.h"

#include "Platform/X11/X11ClientProcesses.h"
#include "Platform/X11/X11Connection.h"

#include <algorithm>
#include <cstring>

namespace zentavo::platform {

namespace {

constexpr std::uint32_t topLevelEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
// Every window inside a top-level is watched for windows put, mapped or named inside it.
constexpr std::uint32_t innerEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
// A tree deeper or wider than this is not read further, and its top-level is kept out where
// applications are screened: toolkits nest a handful of windows, and reading thousands would
// hold up the frame.
constexpr int maximumTreeDepth = 32;
constexpr std::size_t maximumTreeWindows = 4096;
// Guests that left are kept for the life of their top-level; one that has held more than this
// many (a panel whose tray icons come and go all session) is kept out where applications are
// screened rather than made to carry them all into every frame.
constexpr std::size_t maximumFormerGuests = 64;

// Whether another application's window is inside `top` now (not only one that left).
bool holdsGuest(const X11TopLevelWindow& top) {
    return std::any_of(top.guests.begin(), top.guests.end(), [](const X11EmbeddedWindow& guest) { return !isFormerGuest(guest.window); });
}

template <typename Event>
const Event& as(const xcb_generic_event_t& event) {
    return reinterpret_cast<const Event&>(event);
}

}  // namespace

X11WindowLayout::X11WindowLayout(X11Connection& connection, LeftBehindSource leftBehind, RefusedWindow refused)
    : connection_(connection),
      leftBehind_(std::move(leftBehind)),
      refused_(std::move(refused)),
      c_(connection.raw()),
      root_(connection.root()),
      wmState_(connection.atoms().wmState),
      namingAtoms_{XCB_ATOM_WM_CLASS, connection.atoms().gtkApplicationId, connection.atoms().kdeNetWmDesktopFile,
                   XCB_ATOM_WM_TRANSIENT_FOR},
      wmCheckAtom_(connection.atoms().netSupportingWmCheck) {
    namingAtoms_.erase(XCB_NONE);
    const auto atomCookie = xcb_intern_atom(c_, 0, 13, "_XROOTPMAP_ID");
    const auto attributesCookie = xcb_get_window_attributes(c_, root_);
    X11Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c_, atomCookie, nullptr));
    if (atom) rootPixmapAtom_ = atom->atom;
    // Our connection may already listen to the root for something else: add to that.
    X11Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c_, attributesCookie, nullptr));
    const std::uint32_t mask = (attributes ? attributes->your_event_mask : 0U) | topLevelEvents;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
}

void X11WindowLayout::markDirty(xcb_window_t topLevel) { dirty_.insert(topLevel); }

void X11WindowLayout::markIdentity(xcb_window_t topLevel) {
    dirty_.insert(topLevel);
    identityChanged_.insert(topLevel);
}

void X11WindowLayout::forget(xcb_window_t topLevel) {
    if (records_.erase(topLevel) > 0) topsStale_ = true;
    std::erase_if(arrivals_, [topLevel](const auto& entry) { return entry.second == topLevel; });
    unreadDepartures_.erase(topLevel);
    recalled_.erase(topLevel);
    std::erase_if(childParents_, [topLevel](const auto& entry) { return entry.second == topLevel; });
    std::erase_if(formerHolders_, [topLevel](const auto& entry) { return entry.second == topLevel; });
}

bool X11WindowLayout::hearsDestroyOf(xcb_window_t window) const {
    if (records_.contains(window)) return true;
    const auto top = topLevelHolding(window);
    if (!top) return false;
    const auto record = records_.find(*top);
    return record != records_.end() && record->second.viewable && record->second.treeComplete;
}

std::optional<xcb_window_t> X11WindowLayout::holderOf(xcb_window_t window) const {
    if (records_.contains(window)) return window;
    return topLevelHolding(window);
}

std::optional<X11WindowLayout::InsideChange> X11WindowLayout::insideChange(const xcb_generic_event_t& event) const {
    if ((event.response_type & 0x80) != 0) return std::nullopt;
    xcb_window_t parent = XCB_NONE;
    InsideChange change;
    switch (event.response_type & 0x7f) {
        case XCB_DESTROY_NOTIFY:
            parent = as<xcb_destroy_notify_event_t>(event).event;
            change.window = as<xcb_destroy_notify_event_t>(event).window;
            change.departs = true;
            break;
        case XCB_UNMAP_NOTIFY:
            parent = as<xcb_unmap_notify_event_t>(event).event;
            change.window = as<xcb_unmap_notify_event_t>(event).window;
            change.departs = true;
            break;
        case XCB_MAP_NOTIFY:
            parent = as<xcb_map_notify_event_t>(event).event;
            change.window = as<xcb_map_notify_event_t>(event).window;
            break;
        case XCB_REPARENT_NOTIFY: {
            const auto& e = as<xcb_reparent_notify_event_t>(event);
            parent = e.event;
            change.window = e.window;
            change.departs = e.parent != e.event;
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            // A window moved, resized or restacked over a guest (a tabbed container raising
            // another tab) leaves the guest's last picture where it no longer shows.
            parent = as<xcb_configure_notify_event_t>(event).event;
            change.window = as<xcb_configure_notify_event_t>(event).window;
            change.departs = true;
            break;
        }
        default:
            return std::nullopt;
    }
    if (parent == root_) return std::nullopt;
    const auto top = holderOf(parent);
    if (!top) return std::nullopt;
    if ((event.response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
        const auto record = records_.find(*top);
        if (record == records_.end() || !holdsGuest(record->second)) return std::nullopt;
    }
    change.topLevel = *top;
    return change;
}

void X11WindowLayout::markInside(xcb_window_t topLevel, xcb_window_t window, bool reparented) {
    // The top-level's own client making or mapping a window in its own tree changes nothing of
    // whose content it shows until that window names itself (told as a naming change); any other
    // client's window does, and so does a window refused before or one moved in from elsewhere
    // (adopted by a new top-level of its own program, with names of its own): a frame that copied
    // it meanwhile is composed again.
    const auto record = records_.find(topLevel);
    const std::uint32_t base = connection_.clientOf(window);
    if (record != records_.end() && !reparented && !refused(window) &&
        (base == connection_.clientOf(record->second.id) || base == connection_.clientOf(record->second.client))) {
        markDirty(topLevel);
    } else {
        markIdentity(topLevel);
        arrivals_[window] = topLevel;
    }
}

void X11WindowLayout::departed(xcb_window_t topLevel, xcb_window_t window) {
    const auto arrived = arrivals_.find(window);
    if (arrived == arrivals_.end()) return;
    arrivals_.erase(arrived);
    const auto record = records_.find(topLevel);
    if (record == records_.end()) return;
    const auto& guests = record->second.guests;
    const bool read = std::any_of(guests.begin(), guests.end(), [&](const X11EmbeddedWindow& guest) { return guest.window == window; });
    // Never read inside, yet it may have drawn there: where is not known, so the whole window.
    if (!read) unreadDepartures_[topLevel].push_back(window);
}

std::optional<xcb_window_t> X11WindowLayout::topLevelHolding(xcb_window_t child) const {
    const auto found = childParents_.find(child);
    if (found == childParents_.end()) return std::nullopt;
    return found->second;
}

bool X11WindowLayout::takeEvent(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == 0) {
        // A request about a window that has gone since (ours, or a copy from it): read it again,
        // which drops it once the server no longer knows it.
        const auto& error = as<xcb_generic_error_t>(event);
        if ((error.error_code == XCB_WINDOW || error.error_code == XCB_DRAWABLE) &&
            records_.contains(error.resource_id)) {
            markDirty(error.resource_id);
        }
        return false;
    }
    const bool structural = type == XCB_CREATE_NOTIFY || type == XCB_DESTROY_NOTIFY || type == XCB_REPARENT_NOTIFY ||
                            type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY ||
                            type == XCB_CIRCULATE_NOTIFY || type == XCB_GRAVITY_NOTIFY || type == XCB_PROPERTY_NOTIFY;
    if (!structural) return false;
    // Any client may send these to the root to mislead us, or to make every frame be composed
    // again and again; a real change always comes with the server's own notification.
    if ((event.response_type & 0x80) != 0) return true;
    switch (type) {
        case XCB_CREATE_NOTIFY: {
            const auto& e = as<xcb_create_notify_event_t>(event);
            if (e.parent == root_) {
                orderDirty_ = true;
                markIdentity(e.window);  // an id used again is another window
            } else if (const auto top = holderOf(e.parent)) {
                markInside(*top, e.window);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& e = as<xcb_destroy_notify_event_t>(event);
            childParents_.erase(e.window);
            if (e.event == root_) {
                std::erase(order_, e.window);
                forget(e.window);
                dirty_.erase(e.window);
                topsStale_ = true;
            } else if (const auto top = holderOf(e.event)) {
                departed(*top, e.window);
                markDirty(*top);
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& e = as<xcb_reparent_notify_event_t>(event);
            if (e.event == root_) {
                if (e.parent == root_) {
                    orderDirty_ = true;
                    markIdentity(e.window);
                } else {
                    // Taken into a window manager's frame: it is the frame's content from now on.
                    std::erase(order_, e.window);
                    forget(e.window);
                    dirty_.erase(e.window);
                    topsStale_ = true;
                }
            } else if (const auto top = holderOf(e.event)) {
                if (e.parent == e.event) {
                    markInside(*top, e.window, true);
                } else {
                    childParents_.erase(e.window);
                    departed(*top, e.window);
                    markDirty(*top);
                }
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& e = as<xcb_map_notify_event_t>(event);
            if (e.event == root_) {
                markDirty(e.window);
            } else if (const auto top = holderOf(e.event)) {
                markInside(*top, e.window);
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& e = as<xcb_unmap_notify_event_t>(event);
            if (e.event == root_) {
                // Not drawn from now on, whatever else the record says until it is read again.
                if (auto it = records_.find(e.window); it != records_.end() && it->second.viewable) {
                    it->second.viewable = false;
                    topsStale_ = true;
                }
                markDirty(e.window);
            } else if (const auto top = holderOf(e.event)) {
                markDirty(*top);
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = as<xcb_configure_notify_event_t>(event);
            if (e.event != root_) {
                // A window inside a top-level: its picture says it all, except where the client or
                // another application's window lies, which is read again. Where another
                // application's window may have moved, a frame copied meanwhile may show it
                // outside the place it is masked at, and is composed again.
                const auto top = holderOf(e.event);
                const auto record = top ? records_.find(*top) : records_.end();
                if (record == records_.end()) break;
                const bool hosts = holdsGuest(record->second);
                X11TopLevelWindow& holder = record->second;
                if (hosts) {
                    markIdentity(*top);
                } else if (holder.client == e.window && e.event == holder.id) {
                    // A client right inside its frame is placed from the notification alone, as
                    // the frame is: an interactive resize reads nothing.
                    const X11Rect own{holder.outer.x + holder.border + e.x, holder.outer.y + holder.border + e.y,
                                      e.width + 2 * e.border_width, e.height + 2 * e.border_width};
                    holder.clientArea = intersectRects(own, holder.outer).value_or(X11Rect{holder.outer.x, holder.outer.y, 0, 0});
                    topsStale_ = true;
                } else if (holder.client == e.window) {
                    markDirty(*top);
                }
                break;
            }
            if (auto it = records_.find(e.window); it != records_.end()) {
                X11TopLevelWindow& top = it->second;
                const X11Rect outer{e.x, e.y, e.width + 2 * e.border_width, e.height + 2 * e.border_width};
                // What lies inside moves with the window; a resize may lay it out anew, which only
                // a fresh read tells.
                const std::int32_t dx = outer.x - top.outer.x;
                const std::int32_t dy = outer.y - top.outer.y;
                const bool resized = outer.width != top.outer.width || outer.height != top.outer.height;
                top.clientArea.x += dx;
                top.clientArea.y += dy;
                for (auto& guest : top.guests) {
                    guest.area.x += dx;
                    guest.area.y += dy;
                }
                if (top.client == top.id) top.clientArea = outer;
                if (resized && holdsGuest(top)) markDirty(e.window);
                top.border = e.border_width;
                top.outer = outer;
                top.overrideRedirect = e.override_redirect != 0;
                topsStale_ = true;
            }
            if (!orderDirty_) {
                // A restack is told by the sibling the window now lies on; when that is not the
                // one below it in our order, the order is read again.
                const auto at = std::find(order_.begin(), order_.end(), e.window);
                const xcb_window_t below = at == order_.end() || at == order_.begin() ? XCB_NONE : *(at - 1);
                if (at == order_.end() || below != e.above_sibling) orderDirty_ = true;
            }
            break;
        }
        case XCB_CIRCULATE_NOTIFY: {
            if (as<xcb_circulate_notify_event_t>(event).event == root_) orderDirty_ = true;
            break;
        }
        case XCB_GRAVITY_NOTIFY: {
            const auto& e = as<xcb_gravity_notify_event_t>(event);
            if (e.event == root_) markDirty(e.window);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& e = as<xcb_property_notify_event_t>(event);
            if (e.window == root_) {
                if (e.atom == rootPixmapAtom_ && rootPixmapAtom_ != XCB_NONE) wallpaperDirty_ = true;
                if (e.atom == wmCheckAtom_ && wmCheckAtom_ != XCB_NONE) windowManagerDirty_ = true;
            } else if (e.atom == wmState_) {
                if (records_.contains(e.window)) {
                    markIdentity(e.window);
                } else if (const auto top = topLevelHolding(e.window)) {
                    markIdentity(*top);
                }
            } else if (namingAtoms_.contains(e.atom)) {
                if (records_.contains(e.window)) {
                    namingChanged_.insert(e.window);
                } else if (const auto top = topLevelHolding(e.window)) {
                    namingChanged_.insert(*top);
                    // A window inside that names itself is judged on its own from now on, as a
                    // guest: its holder's picture may hold another application's content.
                    const auto record = records_.find(*top);
                    const bool listed = record != records_.end() &&
                                        (record->second.client == e.window ||
                                         std::any_of(record->second.guests.begin(), record->second.guests.end(),
                                                     [&](const X11EmbeddedWindow& guest) { return guest.window == e.window; }));
                    if (!listed) markIdentity(*top);
                }
            }
            break;
        }
        default:
            break;
    }
    return true;
}

void X11WindowLayout::forgetFormerGuests(xcb_window_t topLevel, const std::set<xcb_window_t>& repainted) {
    const auto record = records_.find(topLevel);
    if (record == records_.end()) return;
    const auto forgotten = std::erase_if(record->second.guests, [&](const X11EmbeddedWindow& guest) {
        return isFormerGuest(guest.window) && repainted.contains(guest.window);
    });
    if (forgotten == 0) return;
    std::erase_if(formerHolders_, [&](const auto& entry) { return entry.second == topLevel && repainted.contains(entry.first); });
    topsStale_ = true;
}

void X11WindowLayout::reconsiderRefused(const std::vector<xcb_window_t>& windows) {
    for (const auto window : windows) {
        const auto top = topLevelHolding(window);
        if (!top) continue;
        const auto record = records_.find(*top);
        if (record == records_.end() || record->second.client == window) continue;
        const auto& guests = record->second.guests;
        if (std::none_of(guests.begin(), guests.end(), [&](const X11EmbeddedWindow& guest) { return guest.window == window; })) {
            markDirty(*top);
        }
    }
}

void X11WindowLayout::recallLeftBehind() {
    if (!leftBehind_) return;
    for (const auto& [window, top] : records_) {
        const auto listed = [&](const X11EmbeddedWindow& left) {
            return std::any_of(top.guests.begin(), top.guests.end(), [&](const X11EmbeddedWindow& guest) { return guest.window == left.window; });
        };
        const std::vector<X11EmbeddedWindow> found = leftBehind_(window, top.outer);
        if (std::all_of(found.begin(), found.end(), listed)) continue;
        // Read again, which keeps what it held before and adds what the source knows.
        recalled_.insert(window);
        markDirty(window);
    }
}

void X11WindowLayout::refresh() {
    identityChanged_.clear();
    readWindowManager();
    readOrderAndWallpaper();
    readRecords();
    if (topsStale_) rebuild();
}

void X11WindowLayout::readOrderAndWallpaper() {
    if (!orderDirty_ && !wallpaperDirty_) return;
    std::optional<xcb_query_tree_cookie_t> treeCookie;
    std::optional<xcb_get_property_cookie_t> wallpaperCookie;
    if (orderDirty_) treeCookie = xcb_query_tree(c_, root_);
    if (wallpaperDirty_ && rootPixmapAtom_ != XCB_NONE) wallpaperCookie = xcb_get_property(c_, 0, root_, rootPixmapAtom_, XCB_ATOM_PIXMAP, 0, 1);
    // Cleared before the replies: a change told while they travel is read at the next refresh.
    orderDirty_ = false;
    wallpaperDirty_ = false;

    if (treeCookie) {
        X11Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, *treeCookie, nullptr));
        if (tree) {
            const auto* children = xcb_query_tree_children(tree.get());
            order_.assign(children, children + xcb_query_tree_children_length(tree.get()));
            const std::set<xcb_window_t> present(order_.begin(), order_.end());
            std::vector<xcb_window_t> gone;
            for (const auto& [window, record] : records_) {
                if (!present.contains(window)) gone.push_back(window);
            }
            for (const auto window : gone) forget(window);
            for (const auto window : order_) {
                if (!records_.contains(window)) dirty_.insert(window);
            }
            topsStale_ = true;
        } else {
            orderDirty_ = true;
        }
    }
    if (wallpaperCookie) {
        X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c_, *wallpaperCookie, nullptr));
        wallpaper_.reset();
        if (reply && reply->type == XCB_ATOM_PIXMAP && xcb_get_property_value_length(reply.get()) >= 4) {
            std::uint32_t id = 0;
            std::memcpy(&id, xcb_get_property_value(reply.get()), 4);
            if (id != XCB_NONE) wallpaper_ = id;
        }
        wallpaperProcess_.reset();
        if (wallpaper_) {
            const std::uint32_t owner = connection_.clientOf(*wallpaper_);
            const auto processes = readClientProcesses(connection_, {owner});
            if (const auto found = processes.find(owner); found != processes.end()) wallpaperProcess_ = found->second;
        }
    }
}

void X11WindowLayout::readWindowManager() {
    if (!windowManagerDirty_ || wmCheckAtom_ == XCB_NONE) return;
    windowManagerDirty_ = false;
    const auto windowNamed = [&](xcb_window_t window) -> std::optional<xcb_window_t> {
        X11Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, wmCheckAtom_, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
        xcb_window_t named = XCB_NONE;
        std::memcpy(&named, xcb_get_property_value(reply.get()), 4);
        return named;
    };
    std::optional<std::uint32_t> manager;
    // The check window names itself only while the manager that made it runs: a stale property
    // left by one that died names a window that is gone or says nothing.
    if (const auto check = windowNamed(root_); check && *check != XCB_NONE && windowNamed(*check) == check) {
        manager = connection_.clientOf(*check);
    }
    if (manager == windowManagerClient_) return;
    windowManagerClient_ = manager;
    // Which top-levels are frames may have changed: every one is read again.
    for (const auto& [window, record] : records_) dirty_.insert(window);
}

bool X11WindowLayout::mayBeFrame(const X11TopLevelWindow& top) const {
    if (windowManagerClient_) return connection_.clientOf(top.id) == *windowManagerClient_;
    return !top.overrideRedirect;
}

void X11WindowLayout::readRecords() {
    if (dirty_.empty()) return;
    const std::set<xcb_window_t> present(order_.begin(), order_.end());
    std::vector<xcb_window_t> windows;
    for (const auto window : dirty_) {
        if (present.contains(window)) windows.push_back(window);
    }
    dirty_.clear();
    if (windows.empty()) return;

    // Listening first, then reading: whatever changes after the read is told.
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_query_tree_cookie_t tree;
        xcb_get_property_cookie_t wmState;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (const auto window : windows) {
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &topLevelEvents);
        cookies.push_back({xcb_get_window_attributes(c_, window), xcb_get_geometry(c_, window), xcb_query_tree(c_, window),
                           xcb_get_property(c_, 0, window, wmState_, XCB_ATOM_ANY, 0, 0)});
    }

    std::vector<xcb_window_t> read;
    std::vector<std::vector<xcb_window_t>> firstChildren;  // of each window read
    std::vector<bool> topHasState;
    // What other applications each window read held before: the client a window manager's
    // frame carried, and the guests.
    std::map<xcb_window_t, std::vector<X11EmbeddedWindow>> heldBefore;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const xcb_window_t window = windows[i];
        X11Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c_, cookies[i].attributes, nullptr));
        X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, cookies[i].geometry, nullptr));
        X11Reply<xcb_query_tree_reply_t> subtree(xcb_query_tree_reply(c_, cookies[i].tree, nullptr));
        X11Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c_, cookies[i].wmState, nullptr));
        const bool known = records_.contains(window);
        const bool recalled = recalled_.contains(window);
        if (const auto before = records_.find(window); before != records_.end()) {
            std::vector<X11EmbeddedWindow>& held = heldBefore[window];
            const X11TopLevelWindow& record = before->second;
            if (record.client != record.id && connection_.clientOf(record.client) != connection_.clientOf(record.id)) {
                held.push_back({record.client, record.processId, record.clientArea});
            }
            held.insert(held.end(), record.guests.begin(), record.guests.end());
            if (const auto unread = unreadDepartures_.find(window); unread != unreadDepartures_.end()) {
                for (const auto guest : unread->second) held.push_back({guest, std::nullopt, record.outer});
                unreadDepartures_.erase(unread);
            }

        }
        forget(window);
        if (!attributes || !geometry) continue;  // gone; its notification follows
        X11TopLevelWindow top;
        top.id = window;
        top.client = window;
        top.border = geometry->border_width;
        top.depth = geometry->depth;
        top.outer = {geometry->x, geometry->y, geometry->width + 2 * geometry->border_width, geometry->height + 2 * geometry->border_width};
        top.clientArea = top.outer;
        // Seen for the first time, or recalled: what other clients left in it before this
        // layout was made.
        if ((!known || recalled) && leftBehind_) {
            std::vector<X11EmbeddedWindow>& held = heldBefore[window];
            const std::vector<X11EmbeddedWindow> left = leftBehind_(window, top.outer);
            held.insert(held.end(), left.begin(), left.end());
        }
        top.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        top.visual = attributes->visual;
        top.overrideRedirect = attributes->override_redirect != 0;
        std::vector<xcb_window_t> children;
        if (subtree) {
            const auto* inner = xcb_query_tree_children(subtree.get());
            children.assign(inner, inner + xcb_query_tree_children_length(subtree.get()));
            for (const auto child : children) childParents_[child] = window;
        }
        records_[window] = top;
        read.push_back(window);
        firstChildren.push_back(std::move(children));
        topHasState.push_back(state && state->type != XCB_NONE);
        ++recordsRead_;
    }

    // Beneath each viewable top-level, level by level: the client (the child carrying WM_STATE)
    // and every window in the tree, each watched before its children are read, so a window
    // put anywhere inside later is told.
    struct Node {
        xcb_window_t top;
        xcb_window_t window;
        xcb_window_t parent;
        int depth;
    };
    std::vector<Node> nodes;  // every window found beneath the tops, in the order found
    std::map<xcb_window_t, std::size_t> descendants;
    std::vector<Node> level;
    std::set<xcb_window_t> seekingClient;
    std::set<xcb_window_t> named;  // windows inside with names of their own
    for (std::size_t i = 0; i < read.size(); ++i) {
        const X11TopLevelWindow& top = records_.at(read[i]);
        if (!top.viewable) continue;
        if (!topHasState[i] && mayBeFrame(top)) seekingClient.insert(top.id);
        for (const auto child : firstChildren[i]) level.push_back({top.id, child, top.id, 1});
    }
    while (!level.empty()) {
        struct Request {
            xcb_query_tree_cookie_t tree;
            xcb_list_properties_cookie_t properties;
            std::optional<xcb_get_property_cookie_t> state;
        };
        std::vector<Request> requests;
        requests.reserve(level.size());
        for (const auto& node : level) {
            xcb_change_window_attributes(c_, node.window, XCB_CW_EVENT_MASK, &innerEvents);
            Request request{xcb_query_tree(c_, node.window), xcb_list_properties(c_, node.window), std::nullopt};
            if (node.depth == 1 && seekingClient.contains(node.top)) {
                request.state = xcb_get_property(c_, 0, node.window, wmState_, XCB_ATOM_ANY, 0, 0);
            }
            requests.push_back(request);
        }
        std::vector<Node> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const Node& node = level[i];
            nodes.push_back(node);
            X11TopLevelWindow& top = records_.at(node.top);
            X11Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, requests[i].tree, nullptr));
            X11Reply<xcb_list_properties_reply_t> properties(xcb_list_properties_reply(c_, requests[i].properties, nullptr));
            if (properties) {
                const xcb_atom_t* atoms = xcb_list_properties_atoms(properties.get());
                const int count = xcb_list_properties_atoms_length(properties.get());
                if (std::any_of(atoms, atoms + count, [&](xcb_atom_t atom) { return namingAtoms_.contains(atom); })) {
                    named.insert(node.window);
                }
            }
            if (requests[i].state) {
                X11Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c_, *requests[i].state, nullptr));
                if (state && state->type != XCB_NONE && top.client == top.id) top.client = node.window;
            }
            if (!tree) continue;  // gone meanwhile; its parent tells
            const auto* inner = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            for (int j = 0; j < count; ++j) {
                if (node.depth >= maximumTreeDepth || ++descendants[node.top] > maximumTreeWindows) {
                    // Not read in time: what lies further down may be anyone's.
                    top.treeComplete = false;
                    break;
                }
                childParents_[inner[j]] = node.top;
                next.push_back({node.top, inner[j], node.window, node.depth + 1});
            }
        }
        level = std::move(next);
    }

    // A window inside whose X client is neither the top-level's nor its client's is another
    // application's (a client a window manager has taken into its frame and not marked yet, or a
    // window embedded from elsewhere); its own children are its own, unless a third client's. A
    // window refused before, or one with names of its own, is its own application's wherever it
    // sits, whoever made the tree: a refusal belongs to the window, not to the place it was seen
    // in, and only a window that names nothing takes its holder's names.
    std::map<xcb_window_t, std::vector<xcb_window_t>> guests;
    for (const auto& node : nodes) {
        const X11TopLevelWindow& top = records_.at(node.top);
        if (node.window == top.client) continue;
        if (refused(node.window) || named.contains(node.window)) {
            guests[node.top].push_back(node.window);
            continue;
        }
        const std::uint32_t base = connection_.clientOf(node.window);
        if (base == connection_.clientOf(top.id) || base == connection_.clientOf(top.client)) continue;
        if (node.depth > 1 && base == connection_.clientOf(node.parent)) continue;
        guests[node.top].push_back(node.window);
    }

    // The same owners the window list shows: one lookup for every window read.
    std::set<std::uint32_t> clients;
    for (const auto window : read) {
        const X11TopLevelWindow& top = records_.at(window);
        if (top.viewable) clients.insert(connection_.clientOf(top.client));
    }
    for (const auto& [window, inside] : guests) {
        for (const auto guest : inside) clients.insert(connection_.clientOf(guest));
    }
    const auto processes = readClientProcesses(connection_, clients);
    const auto ownerOf = [&](xcb_window_t window) -> std::optional<std::int32_t> {
        const auto found = processes.find(connection_.clientOf(window));
        if (found == processes.end()) return std::nullopt;
        return found->second;
    };
    for (const auto window : read) {
        X11TopLevelWindow& top = records_.at(window);
        if (top.viewable) top.processId = ownerOf(top.client);
    }
    // Where each guest, and each client inside a frame, lies: asked for all at once. One that
    // cannot be placed (gone meanwhile) is taken to cover its whole top-level. Each is placed
    // within its top-level, not on the root: the top-level's own place was read rounds of
    // requests ago and may have changed since (a window swept across the screen), and the
    // notification of that move, taken in after this read, moves everything inside with it.
    // Placed on the root, what lies inside would move twice, and its mask would miss it.
    struct Placement {
        xcb_window_t top;
        xcb_window_t window;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Placement> placements;
    const auto place = [&](xcb_window_t top, xcb_window_t window) {
        placements.push_back({top, window, xcb_get_geometry(c_, window), xcb_translate_coordinates(c_, window, top, 0, 0),
                              xcb_get_window_attributes(c_, window)});
    };
    for (const auto window : read) {
        const X11TopLevelWindow& top = records_.at(window);
        if (top.viewable && top.client != top.id) place(window, top.client);
    }
    for (const auto& [window, inside] : guests) {
        for (const auto guest : inside) place(window, guest);
    }
    std::map<xcb_window_t, X11Rect> areas;
    // Those that draw now: mapped, inside a mapped tree. One that cannot be read draws nothing
    // now, and its whole area stays in question until the holder paints over it.
    std::set<xcb_window_t> drawing;
    for (const auto& placement : placements) {
        X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, placement.geometry, nullptr));
        X11Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c_, placement.origin, nullptr));
        X11Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c_, placement.attributes, nullptr));
        if (geometry && origin && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) drawing.insert(placement.window);
        const X11TopLevelWindow& top = records_.at(placement.top);
        const X11Rect& outer = top.outer;
        X11Rect area = outer;
        if (geometry && origin) {
            // The origin is told inside the top-level's border.
            const std::int32_t border = geometry->border_width;
            const X11Rect own{outer.x + top.border + origin->dst_x - border, outer.y + top.border + origin->dst_y - border,
                              geometry->width + 2 * border, geometry->height + 2 * border};
            // Found inside, placed outside: it left between the two reads, and where it drew
            // inside is not known, so it takes the whole top-level.
            area = intersectRects(own, outer).value_or(outer);
        }
        areas[placement.window] = area;
    }
    for (const auto window : read) {
        X11TopLevelWindow& top = records_.at(window);
        if (const auto found = areas.find(top.client); top.client != top.id && found != areas.end()) top.clientArea = found->second;
    }
    // Siblings are found bottom to top: a drawing guest hides what lies beneath it under the same
    // parent.
    std::map<xcb_window_t, xcb_window_t> parents;
    for (const auto& node : nodes) parents[node.window] = node.parent;
    for (const auto& [window, inside] : guests) {
        X11TopLevelWindow& top = records_.at(window);
        for (std::size_t i = 0; i < inside.size(); ++i) {
            const xcb_window_t guest = inside[i];
            X11EmbeddedWindow embedded{guest, ownerOf(guest), areas.at(guest)};
            if (!drawing.contains(guest)) {
                embedded.hidden.push_back(embedded.area);
            } else {
                for (std::size_t j = i + 1; j < inside.size(); ++j) {
                    if (parents[inside[j]] != parents[guest] || !drawing.contains(inside[j])) continue;
                    if (auto covered = intersectRects(areas.at(inside[j]), embedded.area)) embedded.hidden.push_back(*covered);
                }
            }
            top.guests.push_back(std::move(embedded));
        }
    }
    // Content of other applications that is no longer inside stays with the window: nothing
    // says its last picture was painted over.
    for (auto& [window, held] : heldBefore) {
        const auto record = records_.find(window);
        if (record == records_.end()) continue;
        X11TopLevelWindow& top = record->second;
        std::size_t former = 0;
        for (X11EmbeddedWindow before : held) {
            const auto sameWindow = [&](const X11EmbeddedWindow& guest) { return guest.window == before.window; };
            if (before.window == top.client || std::any_of(top.guests.begin(), top.guests.end(), sameWindow)) continue;
            before.window |= formerGuestBit;
            if (std::any_of(top.guests.begin(), top.guests.end(), sameWindow)) continue;
            if (++former > maximumFormerGuests) {
                // Past the limit only a process not yet among the guests is kept, which a scope
                // that excludes processes still needs.
                top.treeComplete = false;
                const auto sameProcess = [&](const X11EmbeddedWindow& guest) { return guest.processId == before.processId; };
                if (std::any_of(top.guests.begin(), top.guests.end(), sameProcess)) continue;
            }
            top.guests.push_back(before);
            formerHolders_[before.window] = window;
        }
    }
    topsStale_ = true;
}

void X11WindowLayout::rebuild() {
    tops_.clear();
    for (const auto window : order_) {
        if (auto found = records_.find(window); found != records_.end()) tops_.push_back(found->second);
    }
    topsStale_ = false;
}

}  // namespace zentavo::platform
