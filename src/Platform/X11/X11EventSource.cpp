#include "Platform/X11/X11EventSource.h"

#include "Foundation/Files/UniqueFd.h"
#include "Foundation/Concurrency/ThreadName.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ContentReader.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"

#include <algorithm>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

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

}  // namespace

struct X11EventSource::Watcher {
    struct KnownProcess {
        X11Application application;
        UniqueFd exitFd;  // readable once the process has exited; invalid where pidfds are unavailable
    };

    Watcher(std::shared_ptr<X11Connection> c, std::shared_ptr<DesktopEntryIndex> entries, Handler h)
        : connection(std::move(c)), reader(connection, std::move(entries)), handler(std::move(h)),
          wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    std::shared_ptr<X11Connection> connection;
    X11ContentReader reader;
    Handler handler;
    UniqueFd wake;

    mutable std::mutex mutex;  // guards `frontmost` only
    std::optional<X11Application> frontmost;

    // Touched by the watcher thread only (and by the constructor before it starts).
    std::map<std::int32_t, KnownProcess> known;
    std::optional<std::int32_t> activeProcess;

    void deliver(X11ApplicationEvent::Kind kind, const X11Application& application, bool isRunning) {
        if (!handler) return;
        try {
            handler(X11ApplicationEvent{kind, application, isRunning});
        } catch (const std::exception& error) {
            logX11Fault(std::string("an application event handler failed: ") + error.what());
        }
    }

    void remember(const X11Application& application) {
        KnownProcess process{application, UniqueFd(openProcessFd(application.processId))};
        known.insert_or_assign(application.processId, std::move(process));
    }

    // Re-reads the windows: new processes are launches, the active window's process may have
    // changed. `announce` is false for the first read, whose processes were already running.
    void refresh(bool announce) {
        auto windows = reader.windows();
        const auto active = reader.activeWindow();
        const auto applications = reader.applications(windows);
        for (const auto& application : applications) {
            if (known.contains(application.processId)) continue;
            remember(application);
            if (announce) deliver(X11ApplicationEvent::Kind::launched, application, true);
        }
        // The frontmost application is the one the active window is named as, not its process's.
        std::optional<X11Application> activeApplication;
        if (active) {
            const auto window = std::find_if(windows.begin(), windows.end(), [&](const X11Window& w) { return w.id == *active; });
            if (window != windows.end() && window->processId) {
                const auto named = std::find_if(applications.begin(), applications.end(), [&](const X11Application& a) {
                    return a.processId == *window->processId && a.bundleIdentifier == window->applicationID;
                });
                if (named != applications.end()) activeApplication = *named;
            }
        }
        {
            std::lock_guard lock(mutex);
            frontmost = activeApplication;
        }
        const std::optional<std::int32_t> process =
            activeApplication ? std::optional<std::int32_t>(activeApplication->processId) : std::nullopt;
        if (process != activeProcess) {
            activeProcess = process;
            if (announce && activeApplication) deliver(X11ApplicationEvent::Kind::activated, *activeApplication, true);
        }
    }

    void reapExited(const std::vector<std::int32_t>& candidates) {
        for (const auto pid : candidates) {
            auto it = known.find(pid);
            if (it == known.end()) continue;
            const X11Application application = it->second.application;
            known.erase(it);
            if (activeProcess == pid) activeProcess.reset();
            deliver(X11ApplicationEvent::Kind::terminated, application, false);
        }
    }

    struct Changes {
        bool list = false;
        bool active = false;
        [[nodiscard]] bool any() const { return list || active; }
    };

    void note(const xcb_generic_event_t& event, Changes& changes) const {
        const X11Atoms& atoms = connection->atoms();
        const auto type = event.response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            changes.active = changes.active || property.atom == atoms.netActiveWindow;
            changes.list = changes.list || property.atom == atoms.netClientList || property.atom == atoms.netClientListStacking;
        } else if (type == XCB_MAP_NOTIFY || type == XCB_CREATE_NOTIFY || type == XCB_DESTROY_NOTIFY) {
            changes.list = true;
        }
    }

    void run() {
        xcb_connection_t* c = connection->raw();
        for (;;) {
            // Replies read during the last refresh may have pulled events into xcb's queue,
            // where polling the socket would never see them.
            Changes changes;
            while (auto* raw = xcb_poll_for_queued_event(c)) {
                note(*X11Reply<xcb_generic_event_t>(raw), changes);
            }

            std::vector<pollfd> fds;
            std::vector<std::int32_t> fdProcesses;
            fds.push_back({wake.get(), POLLIN, 0});
            fds.push_back({xcb_get_file_descriptor(c), POLLIN, 0});
            bool needsProcPolling = false;
            for (const auto& [pid, process] : known) {
                if (process.exitFd.valid()) {
                    fds.push_back({process.exitFd.get(), POLLIN, 0});
                    fdProcesses.push_back(pid);
                } else {
                    needsProcPolling = true;
                }
            }
            const int timeout = changes.any() ? 0 : needsProcPolling ? kProcessPollMilliseconds : -1;
            const int ready = ::poll(fds.data(), fds.size(), timeout);
            if (ready < 0 && errno != EINTR) {
                logX11Fault(std::string("the application watcher stopped: ") + std::strerror(errno));
                return;
            }
            if (fds[0].revents != 0) return;  // asked to stop

            while (auto* raw = xcb_poll_for_event(c)) {
                note(*X11Reply<xcb_generic_event_t>(raw), changes);
            }
            if (connection->hasError()) {
                logX11Fault("the X server went away; application events have stopped");
                return;
            }
            if (changes.any()) refresh(true);

            std::vector<std::int32_t> exited;
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents != 0) exited.push_back(fdProcesses[i - 2]);
            }
            if (needsProcPolling) {
                for (const auto& [pid, process] : known) {
                    if (!process.exitFd.valid() && ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) {
                        exited.push_back(pid);
                    }
                }
            }
            reapExited(exited);
        }
    }
};

X11EventSource::X11EventSource(const std::string& displayName, std::shared_ptr<DesktopEntryIndex> desktopEntries,
                               Handler handler) {
    auto connection = X11Connection::open(displayName);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection->raw(), connection->root(), XCB_CW_EVENT_MASK, &mask);
    watcher_ = std::make_unique<Watcher>(std::move(connection), std::move(desktopEntries), std::move(handler));
    if (!watcher_->wake.valid()) {
        throw X11Error(X11Error::Kind::connectionLost, std::string("eventfd: ") + std::strerror(errno));
    }
    // Selecting the events before the first read means no change between the two is missed.
    watcher_->refresh(false);
    thread_ = std::thread([watcher = watcher_.get()] {
        nameCurrentThread("zentavo-xevents");
        watcher->run();
    });
}

X11EventSource::~X11EventSource() {
    const std::uint64_t one = 1;
    if (::write(watcher_->wake.get(), &one, sizeof one) < 0) {
        logX11Fault("could not wake the application watcher");
    }
    if (thread_.joinable()) thread_.join();
}

std::optional<X11Application> X11EventSource::frontmostApplication() const {
    std::lock_guard lock(watcher_->mutex);
    return watcher_->frontmost;
}

}  // namespace zentavo::platform
