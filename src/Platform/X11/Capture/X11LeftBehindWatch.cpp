#include "Platform/X11/Capture/X11LeftBehindWatch.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Concurrency/ThreadName.h"
#include "Foundation/Files/UniqueFd.h"
#include "Platform/X11/Capture/FramePlan.h"
#include "Platform/X11/Capture/X11DamageTracker.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"
#include "Platform/X11/RefusalMemory.h"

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
#include <deque>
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
// Points of the server's order not yet passed by a notification, kept at most: dropping the
// oldest only leaves more for the server to be asked about.
constexpr std::size_t maximumPendingMarks = 256;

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
// and the windows destroyed which refusals to forget.
class Watch {
public:
    // `known`: the places a connection before this one knew of, which the server may still show.
    Watch(const std::string& display, std::shared_ptr<RefusalMemory> refusals, Places known)
        : display_(display),
          refusals_(std::move(refusals)),
          connection_(X11Connection::open(display)),
          layout_(*connection_, seededFrom(std::move(known)),
                  [refusals = refusals_, display](xcb_window_t window) { return refusals->refuses(display, window); }),
          refusalsFollowed_(refusals_->recordings()) {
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
        markRecordings();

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
        // A window refused since may lie in a tree read as its top-level's own content.
        if (const std::uint64_t recordings = refusals_->recordings(); recordings != refusalsFollowed_) {
            layout_.reconsiderRefused(refusals_->recordedSince(display_, refusalsFollowed_));
            refusalsFollowed_ = recordings;
        }
        layout_.refresh();
        settleRefusals();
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
    // A point in the server's order: every recording up to `recordings` was made from a reading
    // the server carried out before it carried out the request numbered `sequence`.
    struct Mark {
        std::uint32_t sequence = 0;
        std::uint64_t recordings = 0;
    };

    static X11WindowLayout::LeftBehindSource seededFrom(Places known) {
        if (known.empty()) return {};
        return [known = std::move(known)](xcb_window_t topLevel, const X11Rect& outer) { return placedWithin(known, topLevel, outer); };
    }

    // Marks where the server stands against the recordings so far, when there are new ones.
    void markRecordings() {
        const std::uint64_t recordings = refusals_->recordings();
        if (recordings == marked_) return;
        xcb_connection_t* c = connection_->raw();
        const auto cookie = xcb_get_input_focus(c);
        xcb_discard_reply(c, cookie.sequence);
        xcb_flush(c);
        if (pendingMarks_.size() >= maximumPendingMarks) pendingMarks_.pop_front();
        pendingMarks_.push_back({cookie.sequence, recordings});
        marked_ = recordings;
    }

    // The recordings made before the server carried out what a notification numbered `sequence`
    // tells of.
    std::uint64_t recordedBefore(std::uint32_t sequence) {
        while (!pendingMarks_.empty() && static_cast<std::int32_t>(sequence - pendingMarks_.front().sequence) >= 0) {
            passed_ = pendingMarks_.front().recordings;
            pendingMarks_.pop_front();
        }
        return passed_;
    }

    // The server destroyed `window`: what was recorded of it before is forgotten. What was
    // recorded later may be of a new window under its ID, or of this one read just before it
    // went: the server is asked (settleRefusals).
    void destroyed(xcb_window_t window, std::uint32_t sequence) {
        if (refusals_->forgetRecordedUpTo(display_, window, recordedBefore(sequence))) unsettled_.insert(window);
    }

    // Asks the server about the refused windows whose destroy left recordings in question, and
    // now and then about every refused window this watch does not see, and forgets those that
    // name no window now: whatever was recorded of them before the question was a reading of a
    // window that is gone. A window that exists keeps its refusals, which may be its own.
    void settleRefusals() {
        const auto now = Clock::now();
        std::set<xcb_window_t> asking = std::exchange(unsettled_, {});
        if (!checkedAt_ || now - *checkedAt_ >= RefusalMemory::serverCheckInterval) {
            checkedAt_ = now;
            const auto wallpaper = layout_.wallpaper();
            for (const auto window : refusals_->windows(display_)) {
                if (!layout_.knows(window) && window != wallpaper) asking.insert(window);
            }
        }
        if (!asking.empty()) refusals_->forgetGone(display_, connection_->raw(), {asking.begin(), asking.end()});
    }

    // Returns whether the event was a damage report, which the tracker answered.
    bool take(const xcb_generic_event_t& event) {
        if (damage_->takeEvent(event)) return true;
        // Not a copy another client sent: anyone may send one to mislead us.
        if (event.response_type == XCB_DESTROY_NOTIFY) {
            destroyed(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window, event.full_sequence);
        }
        if (const auto change = layout_.insideChange(event); change && change->departs) {
            damage_->gatherRepaints(change->topLevel, change->window);
        }
        (void)layout_.takeEvent(event);
        return false;
    }

    const std::string display_;
    std::shared_ptr<RefusalMemory> refusals_;
    std::shared_ptr<X11Connection> connection_;
    X11WindowLayout layout_;
    std::unique_ptr<X11DamageTracker> damage_;
    // The caughtUp() questions this connection's looks have answered.
    std::uint64_t answeredHere_ = 0;
    // The recordings the layout has been told of.
    std::uint64_t refusalsFollowed_ = 0;
    // Marks of the server's order not yet passed by a notification, oldest first; the recordings
    // of the last one passed; the recordings at the newest mark.
    std::deque<Mark> pendingMarks_;
    std::uint64_t passed_ = 0;
    std::uint64_t marked_ = 0;
    std::set<xcb_window_t> unsettled_;
    std::optional<Clock::time_point> checkedAt_;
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
