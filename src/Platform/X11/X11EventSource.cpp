/*
 * Turns window list updates into launched, activated and terminated events, and keeps the
 * frontmost application for callers to query. The list as it stands at subscription fills the
 * state silently; each later update is compared with that state, announced, and followed by the
 * processes that exited. The callbacks hold a plain pointer to the watcher, so the subscription
 * has to end before the watcher does.
 */
#include "Platform/X11/X11EventSource.h"

#include "Platform/X11/X11Log.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace zentavo::platform {

struct X11EventSource::Watcher {
    Watcher(Handler h, FollowingHandler f) : handler(std::move(h)), followingHandler(std::move(f)) {}

    Handler handler;
    FollowingHandler followingHandler;
    // Atomic because followsWindowList() reads it without taking the mutex.
    std::atomic<bool> following{true};

    mutable std::mutex mutex;  // guards `frontmost` only
    std::optional<X11Application> frontmost;

    // Touched on the watch's thread only (and at the subscription, before the watch calls).
    std::map<std::int32_t, X11Application> known;
    std::optional<std::int32_t> activeProcess;

    void deliver(X11ApplicationEvent::Kind kind, const X11Application& application, bool isRunning) {
        if (!handler) return;
        // A std::exception from the handler stops here, so the remaining events of the same update
        // are still delivered.
        try {
            handler(X11ApplicationEvent{kind, application, isRunning});
        } catch (const std::exception& error) {
            logX11Fault(std::string("an application event handler failed: ") + error.what());
        }
    }

    // New processes are launches, the active window's process may have changed. `announce` is
    // false for the list as it stood at the start, whose processes were already running.
    void refresh(const X11WindowList& list, bool announce) {
        for (const auto& application : list.applications) {
            // Keyed by process: if process 40 shows two applications, only the first in the list
            // is stored and announced, and its later terminated event carries that same record.
            if (!known.try_emplace(application.processId, application).second) continue;
            if (announce) deliver(X11ApplicationEvent::Kind::launched, application, true);
        }
        // The frontmost application is the one the active window is named as, not its process's.
        std::optional<X11Application> activeApplication;
        if (list.activeWindow) {
            const auto& windows = list.windows;
            const auto window = std::find_if(windows.begin(), windows.end(), [&](const X11Window& w) { return w.id == *list.activeWindow; });
            if (window != windows.end() && window->processId) {
                const auto named = std::find_if(list.applications.begin(), list.applications.end(), [&](const X11Application& a) {
                    return a.processId == *window->processId && a.bundleIdentifier == window->applicationID;
                });
                if (named != list.applications.end()) activeApplication = *named;
            }
        }
        {
            // The lock covers the assignment alone. The activated handler runs after its release,
            // so it may call frontmostApplication() without deadlock and gets the new value.
            std::lock_guard lock(mutex);
            frontmost = activeApplication;
        }
        const std::optional<std::int32_t> process =
            activeApplication ? std::optional<std::int32_t>(activeApplication->processId) : std::nullopt;
        // Compared by process, so moving between two applications of process 40 updates
        // `frontmost` but sends no activated event.
        if (process != activeProcess) {
            activeProcess = process;
            if (announce && activeApplication) deliver(X11ApplicationEvent::Kind::activated, *activeApplication, true);
        }
    }

    void setFollowing(bool now) {
        // Stored before the handler runs, so a handler that asks followsWindowList() sees the new
        // state.
        following.store(now);
        if (!followingHandler) return;
        try {
            followingHandler(now);
        } catch (const std::exception& error) {
            logX11Fault(std::string("a window list following handler failed: ") + error.what());
        }
    }

    void reapExited(const std::vector<std::int32_t>& exited) {
        for (const auto pid : exited) {
            auto it = known.find(pid);
            if (it == known.end()) continue;
            // Copied first, because erasing destroys the entry the event is built from.
            const X11Application application = it->second;
            known.erase(it);
            // Forgotten so that a new process given the same id counts as a change when it becomes
            // active.
            if (activeProcess == pid) activeProcess.reset();
            deliver(X11ApplicationEvent::Kind::terminated, application, false);
        }
    }
};

X11EventSource::X11EventSource(const std::string& displayName, std::shared_ptr<DesktopEntryIndex> desktopEntries,
                               Handler handler, FollowingHandler following)
    : watcher_(std::make_unique<Watcher>(std::move(handler), std::move(following))) {
    subscription_ = X11WindowListWatch::subscribe(
        X11WindowListWatch::shared(displayName, std::move(desktopEntries)),
        [watcher = watcher_.get()](const X11WindowList& list) { watcher->refresh(list, false); },
        [watcher = watcher_.get()](const X11WindowList& list, const std::vector<std::int32_t>& exited) {
            // Refresh goes first: after reaping, an exited process still in the list would look
            // new and be announced as launched again.
            watcher->refresh(list, true);
            watcher->reapExited(exited);
        },
        [watcher = watcher_.get()](bool following) { watcher->setFollowing(following); });
}

X11EventSource::~X11EventSource() { subscription_.reset(); }

bool X11EventSource::followsWindowList() const { return watcher_->following.load(); }

std::optional<X11Application> X11EventSource::frontmostApplication() const {
    std::lock_guard lock(watcher_->mutex);
    return watcher_->frontmost;
}

}  // namespace zentavo::platform
