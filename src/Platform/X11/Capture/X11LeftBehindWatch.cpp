#include "Platform/X11/Capture/X11LeftBehindWatch.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Concurrency/ThreadName.h"
#include "Foundation/Files/UniqueFd.h"
#include "Platform/X11/Capture/FramePlan.h"
#include "Platform/X11/Capture/X11DamageTracker.h"
#include "Platform/X11/Capture/X11EventDrain.h"
#include "Platform/X11/Capture/X11FollowedRefusals.h"
#include "Platform/X11/Capture/X11GuestRepaints.h"
#include "Platform/X11/Capture/X11RefusalUpkeep.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"
#include "Platform/X11/RefusalMemory.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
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

// The places known in `topLevel`, placed within `outer`, where the top-level lies now.
std::vector<X11EmbeddedWindow> placedWithin(const Places& places, xcb_window_t topLevel, const X11Rect& outer) {
    std::vector<X11EmbeddedWindow> left;
    const auto found = places.find(topLevel);
    if (found == places.end()) return left;
    for (const auto& place : found->second) {
        const X11Rect area{outer.x + place.offset.x, outer.y + place.offset.y, place.offset.width, place.offset.height};
        left.push_back({place.window, place.processId, intersectRects(area, outer).value_or(X11Rect{outer.x, outer.y, 0, 0})});
    }
    return left;
}

}  // namespace

struct X11LeftBehindWatch::State {
    explicit State(std::string name) : display(std::move(name)) {}

    const std::string display;
    const std::shared_ptr<RefusalMemory> refusals = std::make_shared<RefusalMemory>();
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

    [[nodiscard]] Places lastPlaces() {
        const std::lock_guard lock(mutex);
        return places;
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

// One connection's watch: the layout tells which guests left, Damage where their holder painted,
// and the windows destroyed, with the server's answers, which refusals to forget.
class Watch {
public:
    // `known`: the places a connection before this one knew of, which the server may still show.
    Watch(const std::string& display, const std::shared_ptr<RefusalMemory>& refusals, Places known)
        : refusals_(refusals),
          upkeep_(refusals),
          connection_(X11Connection::open(display)),
          layout_(*connection_, seededFrom(std::move(known)), refusals_.refused()),
          damage_(X11DamageTracker::onConnection(connection_->raw())) {}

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
        if (!first && state.questionsSoFar() == answeredHere_ &&
            waitForX11(c, state.wake.get(), idleWait) == X11Wait::failed) {
            logX11Fault(std::string("the watch of windows' left-behind pictures cannot wait: ") + std::strerror(errno));
        }
        std::uint64_t roused = 0;
        [[maybe_unused]] const auto read = ::read(state.wake.get(), &roused, sizeof roused);
        if (state.stopRequested()) return std::nullopt;
        upkeep_.markRecordings(c);

        questions = state.questionsSoFar();
        if (questions != answeredHere_) {
            // Every notification the server sent before it answers this arrives before the answer,
            // so it is in xcb's queue once the answer is.
            X11Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        // What xcb holds, and one read of the socket: a client flooding the server with changes
        // cannot keep the look from ending, and what arrives later is for the next look, which
        // begins at once.
        drainX11Events(c, [this](const xcb_generic_event_t& event) { return take(event); }, std::move(first));
        refusals_.follow(layout_);
        layout_.refresh();
        (void)upkeep_.settle(c, [this](xcb_window_t name) { return X11LeftBehindWatch::RefusalUpkeep::standingIn(layout_, name); }, Clock::now());
        answeredHere_ = questions;

        // Only the windows that hold a picture left behind are watched for repaints.
        const auto& tops = layout_.topLevels();
        std::vector<xcb_window_t> holders;
        for (const auto& top : tops) {
            if (std::any_of(top.guests.begin(), top.guests.end(), [](const X11EmbeddedWindow& guest) { return isFormerGuest(guest.window); })) {
                holders.push_back(top.id);
            }
        }
        (void)damage_->take(holders);
        repaints_.note(*damage_, layout_, tops);
        Places places;
        for (const auto& top : tops) {
            for (const auto& guest : top.guests) {
                if (!isFormerGuest(guest.window)) continue;
                places[top.id].push_back({guest.window, guest.processId,
                                          {guest.area.x - top.outer.x, guest.area.y - top.outer.y, guest.area.width, guest.area.height}});
            }
        }
        return places;
    }

private:
    static X11WindowLayout::LeftBehindSource seededFrom(Places known) {
        if (known.empty()) return {};
        return [known = std::move(known)](xcb_window_t topLevel, const X11Rect& outer) { return placedWithin(known, topLevel, outer); };
    }

    // Returns whether the event was a damage report, which the tracker answered.
    bool take(const xcb_generic_event_t& event) {
        if (damage_->takeEvent(event)) return true;
        // Not a copy another client sent: anyone may send one to mislead us.
        if (event.response_type == XCB_DESTROY_NOTIFY) {
            upkeep_.destroyed(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window, event.full_sequence);
        }
        if (const auto change = layout_.insideChange(event)) repaints_.insideChanged(*damage_, layout_, *change);
        (void)layout_.takeEvent(event);
        return false;
    }

    X11FollowedRefusals refusals_;
    X11LeftBehindWatch::RefusalUpkeep upkeep_;
    std::shared_ptr<X11Connection> connection_;
    X11WindowLayout layout_;
    std::unique_ptr<X11DamageTracker> damage_;
    X11GuestRepaints repaints_{false};
    // The caughtUp() questions this connection's looks have answered.
    std::uint64_t answeredHere_ = 0;
};

void watch(X11LeftBehindWatch::State& state) {
    while (!state.stopRequested()) {
        try {
            Watch w(state.display, state.refusals, state.lastPlaces());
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
        // What was known stays published, and the next connection starts from it: a server that
        // comes back may still show it.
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
    return placedWithin(s.places, topLevel, outer);
}

std::shared_ptr<RefusalMemory> X11LeftBehindWatch::refusals() const { return state_->refusals; }

}  // namespace zentavo::platform
