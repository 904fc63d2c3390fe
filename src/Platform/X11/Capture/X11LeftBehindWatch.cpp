#include "Platform/X11/Capture/X11LeftBehindWatch.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Concurrency/ThreadName.h"
#include "Foundation/Files/UniqueFd.h"
#include "Platform/X11/Capture/FramePlan.h"
#include "Platform/X11/Capture/X11DamageTracker.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"

#include <xcb/damage.h>

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace zentavo::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a quiet watch sleeps between looks at what changed; what arrives meanwhile, a
// question of caughtUp() and stop() wake it.
constexpr auto idleWait = std::chrono::milliseconds(250);
// How soon a watch whose server went away tries again.
constexpr auto reconnectDelay = std::chrono::seconds(3);

// A guest's last place, relative to the top-level's origin, so that it moves with the window.
struct LeftPlace {
    xcb_window_t window = XCB_NONE;  // with formerGuestBit
    std::optional<std::int32_t> processId;
    X11Rect offset;
};

using Places = std::map<xcb_window_t, std::vector<LeftPlace>>;

}  // namespace

struct X11LeftBehindWatch::State {
    explicit State(std::string name) : display(std::move(name)) {}

    const std::string display;
    // Readable once caughtUp() or stop() wants the watch's attention; watched beside the socket.
    const UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    std::mutex mutex;  // guards everything below
    std::condition_variable published;
    Places places;
    // Questions of caughtUp() so far, and how many of them a finished look has answered: a look
    // answers those asked before it began.
    std::uint64_t asked = 0;
    std::uint64_t answered = 0;
    bool stopping = false;
    std::once_flag stopped;

    void rouse() const {
        const std::uint64_t one = 1;
        // Fails only when the counter is already far from zero: the watch is roused anyway.
        [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
    }

    [[nodiscard]] bool stopRequested() {
        const std::lock_guard lock(mutex);
        return stopping;
    }

    // The questions a look beginning now answers.
    [[nodiscard]] std::uint64_t questionsSoFar() {
        const std::lock_guard lock(mutex);
        return asked;
    }

    void publish(Places now, std::uint64_t questions) {
        {
            const std::lock_guard lock(mutex);
            places = std::move(now);
            answered = std::max(answered, questions);
        }
        published.notify_all();
    }

    // Sleeps `delay` unless stopped meanwhile; false when stopped.
    bool pause(Clock::duration delay) {
        std::unique_lock lock(mutex);
        return !published.wait_for(lock, delay, [&] { return stopping; });
    }
};

namespace {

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

    // Waits for the server's news (or the state's wake), takes it in, and says what is left
    // behind where; `questions` is set to the caughtUp() questions the look answers. Nothing
    // when the watch is to stop.
    std::optional<Places> step(X11LeftBehindWatch::State& state, std::uint64_t& questions) {
        xcb_connection_t* c = connection_->raw();
        // The replies of the last look may have pulled notifications into xcb's own queue, where
        // a wait on the socket would not see them: a guest's departure that came in while the
        // holder was read waited there for the next notification or the idle wait's end.
        X11Reply<xcb_generic_event_t> first{xcb_poll_for_queued_event(c)};
        if (!first && state.questionsSoFar() == answeredHere_) {
            std::array<pollfd, 2> watched{pollfd{xcb_get_file_descriptor(c), POLLIN, 0}, pollfd{state.wake.get(), POLLIN, 0}};
            if (::poll(watched.data(), watched.size(), static_cast<int>(idleWait.count())) < 0 && errno != EINTR) {
                logX11Fault(std::string("the watch of windows' left-behind pictures cannot wait: ") + std::strerror(errno));
            }
        }
        std::uint64_t roused = 0;
        [[maybe_unused]] const auto read = ::read(state.wake.get(), &roused, sizeof roused);
        if (state.stopRequested()) return std::nullopt;

        questions = state.questionsSoFar();
        if (questions != answeredHere_) {
            // Every notification the server sent before it answers this arrives before the answer,
            // so it is in xcb's queue once the answer is.
            X11Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        // What xcb holds, and one read of the socket: a client flooding the server with changes
        // cannot keep the look from ending, and what arrives later is for the next look, which
        // begins at once.
        if (!first) first.reset(xcb_poll_for_event(c));
        bool answered = first && take(*first);
        while (X11Reply<xcb_generic_event_t> event{xcb_poll_for_queued_event(c)}) answered = take(*event) || answered;
        if (answered) xcb_flush(c);
        layout_.refresh();
        answeredHere_ = questions;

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
        Places places;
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
    // Returns whether the event was a damage report, which the tracker answered.
    bool take(const xcb_generic_event_t& event) {
        if (damage_->takeEvent(event)) return true;
        if (const auto change = layout_.insideChange(event); change && change->departs) {
            damage_->gatherRepaints(change->topLevel, change->window);
        }
        (void)layout_.takeEvent(event);
        return false;
    }

    std::shared_ptr<X11Connection> connection_;
    X11WindowLayout layout_;
    std::unique_ptr<X11DamageTracker> damage_;
    // The caughtUp() questions this connection's looks have answered.
    std::uint64_t answeredHere_ = 0;
};

void watch(X11LeftBehindWatch::State& state) {
    while (!state.stopRequested()) {
        try {
            Watch w(state.display);
            std::uint64_t questions = 0;
            while (!w.broken()) {
                auto places = w.step(state, questions);
                if (!places) return;
                state.publish(std::move(*places), questions);
            }
            logX11Fault("the watch of windows' left-behind pictures lost the X server; trying again");
        } catch (const X11Error& error) {
            logX11Fault(std::string("the watch of windows' left-behind pictures cannot reach the X server: ") + error.what());
        }
        // What was known is kept: a server that comes back may still show it.
        if (!state.pause(reconnectDelay)) return;
    }
}

}  // namespace

X11LeftBehindWatch::X11LeftBehindWatch(const std::string& displayName)
    : state_(std::make_shared<State>(X11Connection::resolvedDisplayName(displayName))) {
    if (!state_->wake.valid()) {
        throw X11Error(X11Error::Kind::connectionLost, std::string("eventfd: ") + std::strerror(errno));
    }
    thread_ = std::thread([state = state_] {
        nameCurrentThread("zentavo-guests");
        watch(*state);
    });
}

X11LeftBehindWatch::~X11LeftBehindWatch() { stop(); }

void X11LeftBehindWatch::stop() {
    std::call_once(state_->stopped, [&] {
        const ScopedBlockingCall blocking("join the left-behind watch");
        {
            const std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->published.notify_all();
        state_->rouse();
        if (thread_.joinable()) thread_.join();
    });
}

const std::string& X11LeftBehindWatch::displayName() const { return state_->display; }

bool X11LeftBehindWatch::caughtUp(std::chrono::steady_clock::time_point deadline) const {
    State& s = *state_;
    std::uint64_t question = 0;
    {
        const std::lock_guard lock(s.mutex);
        if (s.stopping) return false;
        question = ++s.asked;
    }
    s.rouse();
    std::unique_lock lock(s.mutex);
    return s.published.wait_until(lock, deadline, [&] { return s.answered >= question || s.stopping; }) && s.answered >= question;
}

std::vector<X11EmbeddedWindow> X11LeftBehindWatch::leftBehind(xcb_window_t topLevel, const X11Rect& outer) const {
    State& s = *state_;
    const std::lock_guard lock(s.mutex);
    std::vector<X11EmbeddedWindow> left;
    const auto found = s.places.find(topLevel);
    if (found == s.places.end()) return left;
    for (const auto& place : found->second) {
        const X11Rect area{outer.x + place.offset.x, outer.y + place.offset.y, place.offset.width, place.offset.height};
        left.push_back({place.window, place.processId, intersectRects(area, outer).value_or(X11Rect{outer.x, outer.y, 0, 0})});
    }
    return left;
}

}  // namespace zentavo::platform
