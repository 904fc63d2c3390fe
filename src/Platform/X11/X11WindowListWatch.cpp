#include "Platform/X11/X11WindowListWatch.h"

#include "Foundation/Concurrency/ThreadName.h"
#include "Foundation/Files/UniqueFd.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ContentReader.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"
#include "Platform/X11/X11ProcessIdentity.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace zentavo::platform {

namespace {

int openProcessFd(std::int32_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// Where a pidfd cannot be had, exits are noticed by looking at /proc this often.
constexpr int kProcessPollMilliseconds = 1000;
// How soon a watch that lost its server, or never reached it, tries again.
constexpr int kReconnectMilliseconds = 3000;

bool listedIn(const std::vector<xcb_window_t>& windows, xcb_window_t window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// The properties a listed window is read from (X11ContentReader's details); the many others
// clients and window managers keep on a window change nothing in the list.
bool describesWindow(const X11Atoms& a, xcb_atom_t atom) {
    for (const auto described : {a.netWmName, static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME), static_cast<xcb_atom_t>(XCB_ATOM_WM_CLASS),
                                 a.netWmWindowType, a.netWmState, a.netFrameExtents, a.gtkApplicationId, a.kdeNetWmDesktopFile,
                                 a.netWmPid}) {
        if (described != XCB_NONE && described == atom) return true;
    }
    return false;
}

}  // namespace

struct X11WindowListWatch::State {
    struct Process {
        std::optional<ProcessRecord> record;
        UniqueFd exitFd;  // readable once the process has exited; invalid where pidfds are unavailable
    };
    struct Subscriber {
        Changed changed;
        Following following;
    };
    // What the events since the last pass ask to read.
    struct Pending {
        bool everything = false;  // the window manager came, went or was replaced
        bool stacking = false;
        bool active = false;
        bool extrasOrder = false;
        std::set<xcb_window_t> changed;     // followed windows whose properties changed
        std::set<xcb_window_t> newExtras;   // children of the root mapped outside the window manager's list
        std::set<xcb_window_t> goneExtras;  // children of the root unmapped, destroyed or moved away
        [[nodiscard]] bool any() const {
            return everything || stacking || active || extrasOrder || !changed.empty() || !newExtras.empty() || !goneExtras.empty();
        }
    };

    State(std::string name, std::shared_ptr<DesktopEntryIndex> entries)
        : display(std::move(name)), desktopEntries(std::move(entries)), wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    const std::string display;
    // None while the server is out of reach; made anew, with the reader, at each connect().
    std::shared_ptr<X11Connection> connection;
    std::shared_ptr<DesktopEntryIndex> desktopEntries;
    std::optional<X11ContentReader> reader;
    UniqueFd wake;
    bool reportedOutOfReach = false;

    std::mutex delivery;  // held while a subscriber runs and while one comes or goes
    X11WindowList published;
    bool following = false;  // whether `published` is kept current; guarded by `delivery`
    std::vector<std::shared_ptr<Subscriber>> subscribers;

    std::atomic<std::uint64_t> stackingReads{0};
    std::atomic<std::uint64_t> windowReads{0};
    std::atomic<std::uint64_t> processReads{0};

    // Touched on the watch's thread only (and by the constructor before it starts).
    bool listsClients = false;
    std::optional<std::int32_t> windowManager;
    std::optional<std::uint32_t> active;
    std::vector<xcb_window_t> managed;  // the window manager's clients, front to back
    std::vector<xcb_window_t> extras;   // override-redirect children of the root (all, without a manager), front to back
    std::unordered_map<xcb_window_t, X11Window> known;
    struct Placement {
        bool told = false;  // sent by the window manager rather than the server
        std::int16_t x = 0, y = 0;
        std::uint16_t width = 0, height = 0, border = 0;
        bool operator==(const Placement&) const = default;
    };
    std::unordered_map<xcb_window_t, Placement> placements;  // as the last ConfigureNotify of each told it
    std::map<std::int32_t, Process> processes;
    std::vector<X11Application> named;  // as the windows were last named
    bool namingStale = true;
    std::shared_ptr<const DesktopEntryCatalog> namedWith;
    Pending pending;
    std::vector<std::int32_t> exited;

    void follow(xcb_window_t window, bool yes) const {
        // Its structure too: mapped, unmapped, moved (a window manager tells a client its frame
        // moved with a ConfigureNotify of its own) or put into another frame.
        const std::uint32_t mask = yes ? XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY : XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection->raw(), window, XCB_CW_EVENT_MASK, &mask);
    }

    void forget(xcb_window_t window) {
        if (known.erase(window) > 0) namingStale = true;
        placements.erase(window);
        follow(window, false);
    }

    void readProcess(std::int32_t pid) {
        ++processReads;
        Process& process = processes[pid];
        process.record = readProcessRecord(pid);
        if (!process.exitFd.valid()) process.exitFd = UniqueFd(openProcessFd(pid));
    }

    // Keeps what was read of `listed`; a listed window that could not be read is gone. Processes
    // showing a new window are read (again: an exec'd program shows windows of its own).
    void store(const std::vector<X11ContentReader::Listed>& listed, std::vector<X11Window> read, const std::set<xcb_window_t>& fresh) {
        windowReads += listed.size();
        std::set<xcb_window_t> present;
        std::set<std::int32_t> toRead;
        for (auto& window : read) {
            present.insert(window.id);
            if (window.processId && (fresh.contains(window.id) || !processes.contains(*window.processId))) toRead.insert(*window.processId);
            known.insert_or_assign(window.id, std::move(window));
        }
        for (const auto& window : listed) {
            if (present.contains(window.id)) continue;
            std::erase(managed, window.id);
            std::erase(extras, window.id);
            forget(window.id);
        }
        for (const auto pid : toRead) readProcess(pid);
        namingStale = true;
    }

    // Reads the whole list, as at the start or when the window manager changes.
    void readAll() {
        const auto listing = reader->listing(false);
        listsClients = listing.windowManagerListsClients;
        windowManager = listing.windowManagerProcess;
        active = listing.activeWindow;
        for (const auto& [window, _] : known) follow(window, false);
        known.clear();
        placements.clear();
        managed.clear();
        extras.clear();
        // The windows are followed before they are read again: a change between the listing and
        // the follow would otherwise never be seen.
        std::vector<X11ContentReader::Listed> listed;
        std::set<xcb_window_t> fresh;
        for (const auto& window : listing.windows) {
            (window.isManaged ? managed : extras).push_back(window.id);
            follow(window.id, true);
            listed.push_back({window.id, window.isManaged});
            fresh.insert(window.id);
        }
        windowReads += listing.windows.size();
        store(listed, reader->readWindows(listed, active), fresh);
    }

    void orderExtras() {
        xcb_connection_t* c = connection->raw();
        X11Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, connection->root()), nullptr));
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::unordered_map<xcb_window_t, int> position;  // higher is nearer the front
        for (int i = 0; i < count; ++i) position.emplace(children[i], i);
        for (const auto window : std::vector<xcb_window_t>(extras)) {
            if (!position.contains(window)) {
                std::erase(extras, window);
                forget(window);
            }
        }
        std::stable_sort(extras.begin(), extras.end(), [&](xcb_window_t a, xcb_window_t b) { return position[a] > position[b]; });
    }

    void apply() {
        Pending now = std::exchange(pending, {});
        if (now.everything) {
            readAll();
            return;
        }
        std::vector<X11ContentReader::Listed> toRead;
        std::set<xcb_window_t> fresh;
        if (now.stacking) {
            ++stackingReads;
            const auto clients = reader->clientStacking();
            if (clients.has_value() != listsClients) {
                readAll();
                return;
            }
            if (clients) {
                const std::set<xcb_window_t> listed(clients->begin(), clients->end());
                for (const auto window : managed) {
                    if (!listed.contains(window)) forget(window);
                }
                for (const auto window : *clients) {
                    if (known.contains(window)) continue;
                    follow(window, true);
                    toRead.push_back({window, true});
                    fresh.insert(window);
                }
                managed = *clients;
            }
        }
        if (now.active) active = reader->activeWindow();
        for (const auto window : now.goneExtras) {
            if (!listedIn(extras, window)) continue;
            std::erase(extras, window);
            forget(window);
        }
        for (const auto window : now.newExtras) {
            if (listedIn(extras, window) || known.contains(window)) continue;
            follow(window, true);
            extras.push_back(window);
            toRead.push_back({window, false});
            fresh.insert(window);
            now.extrasOrder = true;
        }
        for (const auto window : now.changed) {
            const auto it = known.find(window);
            if (it != known.end() && !fresh.contains(window)) toRead.push_back({window, it->second.isManaged});
        }
        if (!toRead.empty()) store(toRead, reader->readWindows(toRead, active), fresh);
        if (now.extrasOrder && !extras.empty()) orderExtras();
    }

    void note(const xcb_generic_event_t& event) {
        const X11Atoms& atoms = connection->atoms();
        const xcb_window_t root = connection->root();
        const auto type = event.response_type & 0x7f;
        const auto extra = [&](xcb_window_t window, bool overrideRedirect, bool listed) {
            if (listed && (overrideRedirect || !listsClients)) {
                pending.newExtras.insert(window);
                pending.goneExtras.erase(window);
            } else {
                pending.goneExtras.insert(window);
                pending.newExtras.erase(window);
            }
        };
        switch (type) {
        case XCB_PROPERTY_NOTIFY: {
            const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (property.window == root) {
                pending.stacking = pending.stacking || property.atom == atoms.netClientListStacking || property.atom == atoms.netClientList;
                pending.active = pending.active || property.atom == atoms.netActiveWindow;
                pending.everything = pending.everything || property.atom == atoms.netSupportingWmCheck;
            } else if (known.contains(property.window) && describesWindow(atoms, property.atom)) {
                pending.changed.insert(property.window);
            }
            break;
        }
        // The root tells of its children; a followed window of itself (event == window).
        case XCB_MAP_NOTIFY: {
            const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (map.event == root) extra(map.window, map.override_redirect != 0, true);
            if (map.event == map.window) changedWindow(map.window);
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (unmap.event == root) extra(unmap.window, false, false);
            if (unmap.event == unmap.window) changedWindow(unmap.window);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (destroyed.event == root) extra(destroyed.window, false, false);
            // Read again, it is found gone and leaves the list.
            changedWindow(destroyed.window);
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            // Moved into another window, it is no longer the root's; moved onto the root, it is
            // listed once it is mapped there (mapped already, it reads as such).
            const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (reparent.event == root) extra(reparent.window, reparent.override_redirect != 0, reparent.parent == root && isViewable(reparent.window));
            if (reparent.event == reparent.window) changedWindow(reparent.window);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (configure.event == root && listedIn(extras, configure.window)) pending.extrasOrder = true;
            if (configure.event != configure.window || !known.contains(configure.window)) break;
            // A window manager answers every request a client makes of its frame, a raise too,
            // with a ConfigureNotify of its own (in root coordinates): one that tells what the
            // last one told changes nothing.
            const Placement placement{(event.response_type & 0x80) != 0, configure.x, configure.y, configure.width,
                                      configure.height, configure.border_width};
            const auto [last, added] = placements.try_emplace(configure.window, placement);
            if (!added && last->second == placement) break;
            last->second = placement;
            changedWindow(configure.window);
            break;
        }
        default: break;  // errors from following a window that has just gone among them
        }
    }

    void changedWindow(xcb_window_t window) {
        if (known.contains(window)) pending.changed.insert(window);
    }

    bool isViewable(xcb_window_t window) const {
        xcb_connection_t* c = connection->raw();
        X11Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    const ProcessRecord* recordOf(std::int32_t pid) const {
        const auto it = processes.find(pid);
        return it != processes.end() && it->second.record ? &*it->second.record : nullptr;
    }

    X11WindowList list() {
        X11WindowList list;
        list.activeWindow = active;
        for (const auto* order : {&extras, &managed}) {
            for (const auto id : *order) {
                const auto it = known.find(id);
                if (it == known.end() || it->second.type == X11WindowType::desktop) continue;
                list.windows.push_back(it->second);
                list.windows.back().isActive = active && *active == id;
            }
        }
        // A restack or a new active window changes no name: the applications keep their names
        // and are only put in the order of their first windows again.
        if (desktopEntries && desktopEntries->current() != namedWith) namingStale = true;
        if (!namingStale) {
            std::map<std::pair<std::int32_t, std::string>, const X11Application*> byKey;
            for (const auto& application : named) byKey.emplace(std::pair(application.processId, application.bundleIdentifier), &application);
            std::set<std::pair<std::int32_t, std::string>> seen;
            for (const auto& window : list.windows) {
                if (!window.processId) continue;
                const std::pair key(*window.processId, window.applicationID);
                if (!seen.insert(key).second) continue;
                const auto application = byKey.find(key);
                if (application == byKey.end()) {
                    namingStale = true;
                    break;
                }
                list.applications.push_back(*application->second);
            }
        }
        if (namingStale) {
            namedWith = desktopEntries ? desktopEntries->waitForCatalog() : nullptr;
            named = reader->applications(list.windows, windowManager, [this](std::int32_t pid) { return recordOf(pid); });
            for (const auto& window : list.windows) known[window.id].applicationID = window.applicationID;
            list.applications = named;
            namingStale = false;
        }
        return list;
    }

    void publish() {
        X11WindowList current = list();
        const std::lock_guard lock(delivery);
        if (current == published && exited.empty()) return;
        published = std::move(current);
        for (const auto& subscriber : subscribers) {
            if (!subscriber->changed) continue;
            try {
                subscriber->changed(published, exited);
            } catch (const std::exception& error) {
                logX11Fault(std::string("a window list subscriber failed: ") + error.what());
            }
        }
        exited.clear();
    }

    // Opens a connection and reads the whole list through it; false when the server is out of reach.
    bool connect() {
        try {
            auto opened = X11Connection::open(display);
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(opened->raw(), opened->root(), XCB_CW_EVENT_MASK, &mask);
            connection = std::move(opened);
            reader.emplace(connection, desktopEntries);
            // Selecting the events before the read means no change between the two is missed.
            readAll();
            if (!connection->hasError()) {
                reportedOutOfReach = false;
                return true;
            }
        } catch (const X11Error& error) {
            if (!reportedOutOfReach) logX11Fault(std::string("the window list cannot be followed: ") + error.what());
        }
        reportedOutOfReach = true;
        reader.reset();
        connection.reset();
        return false;
    }

    // Tells the subscribers whether the list is followed now: while it is not, a window may come
    // and go unseen.
    void setFollowing(bool now) {
        const std::lock_guard lock(delivery);
        if (following == now) return;
        following = now;
        for (const auto& subscriber : subscribers) {
            if (!subscriber->following) continue;
            try {
                subscriber->following(now);
            } catch (const std::exception& error) {
                logX11Fault(std::string("a window list subscriber failed: ") + error.what());
            }
        }
    }

    // Until the watch is stopped: follows the list while the server is there, and tries again
    // every few seconds while it is not.
    void run() {
        for (;;) {
            if (!connection) {
                pollfd stop{wake.get(), POLLIN, 0};
                const int ready = ::poll(&stop, 1, kReconnectMilliseconds);
                if (ready > 0) return;  // asked to stop
                if (!connect()) continue;
                // What changed while nobody looked is told as one change: a process first seen
                // now is a launch to those who follow launches.
                publish();
                setFollowing(true);
                continue;
            }
            if (!follow()) return;
        }
    }

    // Follows the list through the current connection; false when asked to stop (or the wait
    // failed), true when the connection broke.
    bool follow() {
        xcb_connection_t* c = connection->raw();
        for (;;) {
            // Replies read during the last pass may have pulled events into xcb's queue, where
            // polling the socket would never see them.
            while (auto* raw = xcb_poll_for_queued_event(c)) note(*X11Reply<xcb_generic_event_t>(raw));

            std::vector<pollfd> fds;
            std::vector<std::int32_t> fdProcesses;
            fds.push_back({wake.get(), POLLIN, 0});
            fds.push_back({xcb_get_file_descriptor(c), POLLIN, 0});
            bool needsProcPolling = false;
            for (const auto& [pid, process] : processes) {
                if (process.exitFd.valid()) {
                    fds.push_back({process.exitFd.get(), POLLIN, 0});
                    fdProcesses.push_back(pid);
                } else {
                    needsProcPolling = true;
                }
            }
            const int timeout = pending.any() ? 0 : needsProcPolling ? kProcessPollMilliseconds : -1;
            const int ready = ::poll(fds.data(), fds.size(), timeout);
            if (ready < 0 && errno != EINTR) {
                logX11Fault(std::string("the window list watch stopped: ") + std::strerror(errno));
                setFollowing(false);
                return false;
            }
            if (fds[0].revents != 0) return false;  // asked to stop

            while (auto* raw = xcb_poll_for_event(c)) note(*X11Reply<xcb_generic_event_t>(raw));
            if (connection->hasError()) {
                logX11Fault("the X server went away; the window list is not followed until it is back");
                setFollowing(false);
                pending = {};
                reader.reset();
                connection.reset();
                return true;
            }
            const bool changed = pending.any();
            if (changed) apply();

            std::vector<std::int32_t> gone;
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents != 0) gone.push_back(fdProcesses[i - 2]);
            }
            if (needsProcPolling) {
                for (const auto& [pid, process] : processes) {
                    if (!process.exitFd.valid() && ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) gone.push_back(pid);
                }
            }
            for (const auto pid : gone) {
                if (processes.erase(pid) == 0) continue;
                exited.push_back(pid);
                namingStale = true;
            }
            if (changed || !exited.empty()) publish();
        }
    }
};

class X11WindowListWatch::Registration final : public Subscription {
public:
    Registration(std::shared_ptr<X11WindowListWatch> watch, std::shared_ptr<State::Subscriber> subscriber)
        : watch_(std::move(watch)), subscriber_(std::move(subscriber)) {}
    ~Registration() override {
        const std::lock_guard lock(watch_->state_->delivery);
        std::erase(watch_->state_->subscribers, subscriber_);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    std::shared_ptr<X11WindowListWatch> watch_;
    std::shared_ptr<State::Subscriber> subscriber_;
};

std::shared_ptr<X11WindowListWatch> X11WindowListWatch::shared(const std::string& displayName,
                                                               std::shared_ptr<DesktopEntryIndex> desktopEntries) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, const DesktopEntryIndex*>, std::weak_ptr<X11WindowListWatch>> watches;
    const std::lock_guard lock(mutex);
    std::erase_if(watches, [](const auto& entry) { return entry.second.expired(); });
    const std::pair key(X11Connection::resolvedDisplayName(displayName), desktopEntries.get());
    if (const auto found = watches.find(key); found != watches.end()) {
        if (auto watch = found->second.lock()) return watch;
    }
    auto watch = std::make_shared<X11WindowListWatch>(displayName, std::move(desktopEntries));
    watches.insert_or_assign(key, watch);
    return watch;
}

X11WindowListWatch::X11WindowListWatch(const std::string& displayName, std::shared_ptr<DesktopEntryIndex> desktopEntries) {
    state_ = std::make_unique<State>(displayName, std::move(desktopEntries));
    if (!state_->wake.valid()) {
        throw X11Error(X11Error::Kind::connectionLost, std::string("eventfd: ") + std::strerror(errno));
    }
    if (state_->connect()) {
        state_->published = state_->list();
        state_->following = true;
    }
    thread_ = std::thread([state = state_.get()] {
        nameCurrentThread("zentavo-xevents");
        state->run();
    });
}

X11WindowListWatch::~X11WindowListWatch() {
    const std::uint64_t one = 1;
    if (::write(state_->wake.get(), &one, sizeof one) < 0) logX11Fault("could not wake the window list watch");
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<X11WindowListWatch::Subscription> X11WindowListWatch::subscribe(std::shared_ptr<X11WindowListWatch> watch,
                                                                              Started started, Changed changed, Following following) {
    auto subscriber = std::make_shared<State::Subscriber>(State::Subscriber{std::move(changed), std::move(following)});
    {
        State& state = *watch->state_;
        const std::lock_guard lock(state.delivery);
        if (started) started(state.published);
        if (!state.following && subscriber->following) subscriber->following(false);
        state.subscribers.push_back(subscriber);
    }
    return std::make_unique<Registration>(std::move(watch), std::move(subscriber));
}

X11WindowListWatch::Reads X11WindowListWatch::reads() const {
    return {state_->stackingReads.load(), state_->windowReads.load(), state_->processReads.load()};
}

}  // namespace zentavo::platform
