#include "Platform/X11/Capture/X11LeftBehindWatch.h"

#include "Platform/X11/Capture/FramePlan.h"
#include "Platform/X11/Capture/X11DamageTracker.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"

#include <xcb/damage.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace zentavo::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a quiet watch sleeps between looks at what changed; what arrives meanwhile wakes it.
constexpr auto idleWait = std::chrono::milliseconds(250);
// How soon a watch whose server went away tries again.
constexpr auto reconnectDelay = std::chrono::seconds(3);

// A guest's last place, relative to the top-level's origin, so that it moves with the window.
struct LeftPlace {
    xcb_window_t window = XCB_NONE;  // with formerGuestBit
    std::optional<std::int32_t> processId;
    X11Rect offset;
};

struct Store {
    std::mutex mutex;
    std::condition_variable published;
    std::map<std::string, std::map<xcb_window_t, std::vector<LeftPlace>>> places;
    std::map<std::string, std::uint64_t> looksBegun;
    std::map<std::string, std::uint64_t> looksEnded;
    std::set<std::string> watched;
};

Store& store() {
    // Never destroyed: a detached watch may still publish while the process exits.
    static Store* const shared = new Store();
    return *shared;
}

// Returns the number of the look that begins.
std::uint64_t beginLook(const std::string& display) {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return ++s.looksBegun[display];
}

void publish(const std::string& display, std::uint64_t look, std::map<xcb_window_t, std::vector<LeftPlace>> places) {
    Store& s = store();
    {
        const std::lock_guard lock(s.mutex);
        s.places[display] = std::move(places);
        s.looksEnded[display] = look;
    }
    s.published.notify_all();
}

// One connection's watch: the layout tells which guests left, Damage where their holder painted.
class Watch {
public:
    explicit Watch(const std::string& display) : connection_(X11Connection::open(display)), layout_(*connection_) {
        xcb_connection_t* c = connection_->raw();
        std::optional<std::uint8_t> firstEvent;
        xcb_prefetch_extension_data(c, &xcb_damage_id);
        if (const auto* extension = xcb_get_extension_data(c, &xcb_damage_id); extension != nullptr && extension->present) {
            X11Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
            if (version) firstEvent = extension->first_event;
        }
        damage_ = std::make_unique<X11DamageTracker>(c, firstEvent);
    }

    [[nodiscard]] bool broken() const { return connection_->hasError(); }

    // Waits for the server's news, takes it in, and says what is left behind where.
    std::map<xcb_window_t, std::vector<LeftPlace>> step() {
        xcb_connection_t* c = connection_->raw();
        pollfd watched{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(idleWait.count()));
        bool answered = false;
        while (X11Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            if (damage_->takeEvent(*event)) {
                answered = true;
                continue;
            }
            if (const auto change = layout_.insideChange(*event); change && change->departs) {
                damage_->gatherRepaints(change->topLevel, change->window);
            }
            (void)layout_.takeEvent(*event);
        }
        if (answered) xcb_flush(c);
        layout_.refresh();

        // Only the windows that hold a picture left behind are watched for repaints.
        const auto& tops = layout_.topLevels();
        std::vector<xcb_window_t> holders;
        for (const auto& top : tops) {
            for (const auto& guest : top.guests) {
                if (isFormerGuest(guest.window)) {
                    holders.push_back(top.id);
                    break;
                }
            }
        }
        (void)damage_->take(holders);
        std::map<xcb_window_t, std::vector<LeftPlace>> places;
        for (const auto& top : tops) {
            if (std::find(holders.begin(), holders.end(), top.id) == holders.end()) continue;
            // A holder first found holding such a place: only what it paints from now on counts.
            if (!damage_->gathers(top.id)) damage_->gatherRepaints(top.id, XCB_NONE);
            if (const auto painted = damage_->repainted(top.id, top.outer.x + top.border, top.outer.y + top.border)) {
                std::set<xcb_window_t> covered;
                for (const auto& guest : top.guests) {
                    if (isFormerGuest(guest.window) && subtractRects({guest.area}, *painted).empty()) covered.insert(guest.window);
                }
                if (!covered.empty()) layout_.forgetFormerGuests(top.id, covered);
            }
            for (const auto& guest : top.guests) {
                if (!isFormerGuest(guest.window)) continue;
                places[top.id].push_back({guest.window, guest.processId,
                                          {guest.area.x - top.outer.x, guest.area.y - top.outer.y, guest.area.width, guest.area.height}});
            }
        }
        return places;
    }

private:
    std::shared_ptr<X11Connection> connection_;
    X11WindowLayout layout_;
    std::unique_ptr<X11DamageTracker> damage_;
};

void watch(const std::string& display) {
    for (;;) {
        try {
            Watch w(display);
            while (!w.broken()) {
                const std::uint64_t look = beginLook(display);
                publish(display, look, w.step());
            }
            logX11Fault("the watch of windows' left-behind pictures lost the X server; trying again");
        } catch (const X11Error& error) {
            logX11Fault(std::string("the watch of windows' left-behind pictures cannot reach the X server: ") + error.what());
        }
        // What was known is kept: a server that comes back may still show it.
        std::this_thread::sleep_for(reconnectDelay);
    }
}

}  // namespace

void X11LeftBehindWatch::start(const std::string& displayName) {
    const std::string display = X11Connection::resolvedDisplayName(displayName);
    {
        Store& s = store();
        const std::lock_guard lock(s.mutex);
        if (!s.watched.insert(display).second) return;
        s.places[display];
    }
    // Lives as long as the process: nothing stops a watch, and nothing must wait for one to end.
    std::thread(watch, display).detach();
}

bool X11LeftBehindWatch::caughtUp(const std::string& displayName, std::chrono::steady_clock::time_point deadline) {
    const std::string display = X11Connection::resolvedDisplayName(displayName);
    Store& s = store();
    std::unique_lock lock(s.mutex);
    if (!s.watched.contains(display)) return false;
    // The look under way may have drained the server's news before the call, and news the
    // server sent just before may be read only by the look after the next.
    const std::uint64_t wanted = s.looksBegun[display] + 2;
    return s.published.wait_until(lock, deadline, [&] { return s.looksEnded[display] >= wanted; });
}

std::vector<X11EmbeddedWindow> X11LeftBehindWatch::leftBehind(const std::string& displayName, xcb_window_t topLevel, const X11Rect& outer) {
    const std::string display = X11Connection::resolvedDisplayName(displayName);
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    std::vector<X11EmbeddedWindow> left;
    const auto places = s.places.find(display);
    if (places == s.places.end()) return left;
    const auto found = places->second.find(topLevel);
    if (found == places->second.end()) return left;
    for (const auto& place : found->second) {
        const X11Rect area{outer.x + place.offset.x, outer.y + place.offset.y, place.offset.width, place.offset.height};
        left.push_back({place.window, place.processId, intersectRects(area, outer).value_or(X11Rect{outer.x, outer.y, 0, 0})});
    }
    return left;
}

}  // namespace zentavo::platform
