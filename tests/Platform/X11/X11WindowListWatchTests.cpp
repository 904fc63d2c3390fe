/*
 * Checks a window list watch against a live X server. The watch's callbacks store every list they
 * get in a LatestList, and the test thread waits there until the list equals what a separate
 * reader gets from the same display, or fits a condition. Tests that change windows do so through
 * helper processes driven by text commands, one change at a time. Read counters on the watch show
 * how much work a change costs, and the last test stops and restarts an Xvfb of its own to see the
 * watch recover.
 */
#include "Platform/X11/X11WindowListWatch.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ContentReader.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace zentavo::platform;
using zentavo::test::TestWindowProcess;

namespace {

// The last list the watch gave its subscriber.
class LatestList {
public:
    // A list replaced before a waiter looked at it is lost, so the waits below ask for a state to
    // be reached, not for a sequence of lists.
    void set(const X11WindowList& list) {
        std::lock_guard lock(mutex_);
        latest_ = list;
        changed_.notify_all();
    }

    // Waits until the latest list is `expected()`, asked again at every change and now and then
    // (what a fresh read gives moves while the server settles); false after a long safety limit.
    bool becomes(const std::function<X11WindowList()>& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // Asked before the lock is taken, so that a slow read from the server does not hold up
            // set().
            const X11WindowList wanted = expected();
            std::unique_lock lock(mutex_);
            if (latest_ == wanted) return true;
            // Looked at only after a comparison has failed, so a match that comes late still
            // passes.
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << describe(latest_) << "\nwhere a fresh read gives\n" << describe(wanted);
                return false;
            }
            // The timeout matters: the fresh read can move to what latest_ already holds without
            // another set() to wake this thread. An early wake-up only costs one more round.
            changed_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    // The overloads are told apart by what the lambda accepts: no argument for a list to compare
    // with, a list for a condition on it. `matches` runs with mutex_ held, so it must not call
    // back into this object.
    bool becomes(const std::function<bool(const X11WindowList&)>& matches) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::seconds(20), [&] { return matches(latest_); })) return true;
        ADD_FAILURE() << describe(latest_);
        return false;
    }

private:
    static std::string describe(const X11WindowList& list) {
        std::ostringstream text;
        for (const auto& w : list.windows) {
            text << std::hex << w.id << std::dec << " pid " << w.processId.value_or(0) << " '" << w.title << "' " << w.className << " app '"
                 << w.applicationID << "' frame " << w.frame.x << "," << w.frame.y << " " << w.frame.width << "x" << w.frame.height
                 << (w.isOnScreen ? " on screen" : "") << (w.isActive ? " active" : "") << (w.isManaged ? " managed" : "") << "\n";
        }
        for (const auto& a : list.applications) {
            text << "application " << a.processId << " '" << a.bundleIdentifier << "' '" << a.name << "' "
                 << static_cast<int>(a.activationPolicy) << "\n";
        }
        return text.str();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    X11WindowList latest_;
};

// The applications are worked out from the windows, so those are read first. A change between the
// calls can give a mix of old and new, which is why becomes() asks again.
X11WindowList freshList(const X11ContentReader& reader) {
    X11WindowList list;
    list.windows = reader.windows();
    list.applications = reader.applications(list.windows);
    list.activeWindow = reader.activeWindow();
    return list;
}

TEST(X11WindowListWatch, KeepsTheListAFreshReadGivesThroughEveryKindOfChange) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    TestWindowProcess alpha(display, {"--class", "alpha,Alpha", "--title", "A"});
    // In an optional so that the last change can end the process with reset(). The earlier entries
    // dereference it, so that entry has to stay last.
    std::optional<TestWindowProcess> beta(std::in_place, display, std::vector<std::string>{"--class", "beta,Beta"});
    const X11ContentReader reader(X11Connection::open(display), nullptr);
    const auto fresh = [&] { return freshList(reader); };

    // Declared before the subscription, so it is destroyed after it: the callbacks hold a
    // reference to it.
    LatestList latest;
    const auto subscription = X11WindowListWatch::subscribe(
        std::make_shared<X11WindowListWatch>(display, nullptr), [&](const X11WindowList& list) { latest.set(list); },
        [&](const X11WindowList& list, const std::vector<std::int32_t>&) { latest.set(list); });
    ASSERT_TRUE(latest.becomes(fresh)) << "at the start";

    // The steps build on each other, as a number names a process's window in the order of opening.
    // For alpha, 0 is "A", 1 is "A2" and 2 is the popup, so "unmap 2" hits the popup and "close 1"
    // the window whose class was changed. Moving an entry can change what later ones act on.
    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"a second window of a process", [&] { alpha.command("open --class alpha,Alpha --title A2"); }},
        {"a restack", [&] { alpha.command("raise 0"); }},
        {"an activation", [&] { beta->command("activate 0"); }},
        {"a new title", [&] { alpha.command("title 0 Renamed"); }},
        {"a new class", [&] { alpha.command("class 1 gamma,Gamma"); }},
        {"a window that names nothing", [&] { beta->command("open --no-class --type utility --skip-taskbar"); }},
        {"a popup outside the window manager", [&] { alpha.command("open --override-redirect --geometry 50x50+5+5"); }},
        {"a move", [&] { beta->command("move 0 300 320"); }},
        {"a resize", [&] { alpha.command("resize 0 260 180"); }},
        {"a minimized window", [&] { alpha.command("minimize 0"); }},
        {"a restored window", [&] { alpha.command("restore 0"); }},
        {"the popup unmapped", [&] { alpha.command("unmap 2"); }},
        {"a closed window", [&] { alpha.command("close 1"); }},
        {"a process that exits", [&] { beta.reset(); }},
    };
    for (const auto& [change, make] : changes) {
        make();
        EXPECT_TRUE(latest.becomes(fresh)) << "after " << change;
    }
}

TEST(X11WindowListWatch, ARestackReadsNoWindowAndANewWindowItsOwnOnly) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    constexpr int kWindowsEach = 4;
    std::vector<std::unique_ptr<TestWindowProcess>> clients;
    for (const char* windowClass : {"first,First", "second,Second"}) {
        clients.push_back(std::make_unique<TestWindowProcess>(display, std::vector<std::string>{"--class", windowClass}));
        // Starts at 1 because the process came with a window: two processes of four make 8
        // windows.
        for (int i = 1; i < kWindowsEach; ++i) clients.back()->command(std::string("open --class ") + windowClass);
    }
    const auto watch = std::make_shared<X11WindowListWatch>(display, nullptr);
    LatestList latest;
    const auto subscription = X11WindowListWatch::subscribe(
        watch, [&](const X11WindowList& list) { latest.set(list); },
        [&](const X11WindowList& list, const std::vector<std::int32_t>&) { latest.set(list); });
    // Takes the first managed entry as the front window, skipping those outside the window
    // manager, which may lie above it. A list without managed windows counts as not there yet.
    const auto inFront = [&](std::uint32_t window) {
        return latest.becomes([window](const X11WindowList& list) {
            const auto managed = std::find_if(list.windows.begin(), list.windows.end(), [](const X11Window& w) { return w.isManaged; });
            return managed != list.windows.end() && managed->id == window;
        });
    };

    // Two windows of each process come to the front in turn, three times each.
    const auto start = watch->reads();
    constexpr int kRaised = 4;
    constexpr int kRestacks = 3 * kRaised;
    for (int i = 0; i < kRestacks; ++i) {
        // i = 0, 1, 2, 3 raise window 0 of the first client, window 0 of the second, then window 1
        // of each, and 4 begins again. No step raises the window already in front, so each one
        // changes the order.
        auto& client = *clients[static_cast<std::size_t>(i % 2)];
        const std::size_t index = static_cast<std::size_t>((i / 2) % 2);
        client.command("raise " + std::to_string(index));
        ASSERT_TRUE(inFront(client.window(index))) << "restack " << i;
    }
    const auto restacked = watch->reads();
    // A lower bound only: the order was read anew, but how often twelve restacks need that is left
    // open.
    EXPECT_GE(restacked.stackings - start.stackings, 1u);
    // Reading the list again would read every window at each restack. The window manager answers
    // a client's own raise with a ConfigureNotify, which may read that window once.
    EXPECT_LE(restacked.windows - start.windows, static_cast<std::uint64_t>(kRaised));
    EXPECT_EQ(restacked.processes, start.processes);

    clients[0]->command("open --class first,First");
    // Windows 0 to 3 exist already, so the new one has the number kWindowsEach.
    clients[0]->command("activate " + std::to_string(kWindowsEach));
    ASSERT_TRUE(inFront(clients[0]->window(kWindowsEach)));
    const auto opened = watch->reads();
    // There are 9 windows now and the bound is below 8, so reading the whole list even once would
    // fail here.
    EXPECT_LT(opened.windows - restacked.windows, static_cast<std::uint64_t>(2 * kWindowsEach));
    // Its process is read again (it may have become another program); the other one is not.
    EXPECT_EQ(opened.processes - restacked.processes, 1u);
}

TEST(X11WindowListWatch, OneWatchServesEveryoneWhoAsksForTheSameDisplayWhileItIsFollowed) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    // Weak, so that the test does not itself keep the watch alive.
    std::weak_ptr<X11WindowListWatch> held;
    std::unique_ptr<X11WindowListWatch::Subscription> subscription;
    {
        const auto first = X11WindowListWatch::shared(display, nullptr);
        EXPECT_EQ(X11WindowListWatch::shared(display, nullptr), first);
        held = first;
        subscription = X11WindowListWatch::subscribe(first, {}, {});
    }
    // `first` is gone by now, so the subscription alone holds the watch, and dropping it must
    // destroy the watch.
    EXPECT_FALSE(held.expired());
    subscription.reset();
    EXPECT_TRUE(held.expired());
}

// An X server of the test's own, which it can take away and bring back under the same display.
class OwnServer {
public:
    ~OwnServer() { stop(); }

    // Starts it, on `display` once it has one; false when it does not come up.
    bool start() {
        int ready[2];
        if (::pipe(ready) != 0) return false;
        std::vector<std::string> words{"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-screen", "0", "320x240x24"};
        // The first start lets Xvfb choose a free display; later ones name it right after the
        // program, as in "Xvfb :7 -displayfd ...".
        if (!display_.empty()) words.insert(words.begin() + 1, display_);
        // Points into the strings of `words`, which must not change from here on.
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        // The parent's write end is closed right after this, or the read below would not see the
        // pipe end if Xvfb died before reporting.
        const bool spawned = ::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) == 0;
        ::close(ready[1]);
        std::string number;
        pollfd told{ready[0], POLLIN, 0};
        char c = 0;
        while (spawned && ::poll(&told, 1, 60'000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        // A process that started but reported nothing stays in pid_, where stop() finds it.
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }

    void stop() {
        // Makes a second stop() harmless, and keeps kill() from getting -1, which would signal
        // every process it may reach.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    [[nodiscard]] const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// What a subscriber was told of whether the list is followed, in order.
class FollowingLog {
public:
    void add(bool following) {
        std::lock_guard lock(mutex_);
        told_.push_back(following);
        changed_.notify_all();
    }
    // Waits (with a safety limit) until `count` reports have come; returns them.
    std::vector<bool> awaitCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        // On a timeout the reports so far are returned, and the caller's comparison then fails
        // showing them.
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return told_.size() >= count; });
        return told_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> told_;
};

// The server goes away under the watch and comes back: the subscriber hears that the list is not
// followed (a launch may go unseen meanwhile), then that it is followed again, and the list holds
// a window opened once the server was back.
TEST(X11WindowListWatch, AServerThatGoesAwayIsFollowedAgainOnceItIsBack) {
    // Declared first, so the server outlives the watch and its subscription.
    OwnServer server;
    ASSERT_TRUE(server.start()) << "no X server of the test's own";
    LatestList latest;
    FollowingLog following;
    const auto watch = std::make_shared<X11WindowListWatch>(server.display(), nullptr);
    const auto subscription = X11WindowListWatch::subscribe(
        watch, [&](const X11WindowList& list) { latest.set(list); },
        [&](const X11WindowList& list, const std::vector<std::int32_t>&) { latest.set(list); },
        [&](bool now) { following.add(now); });
    server.stop();
    EXPECT_EQ(following.awaitCount(1), std::vector<bool>{false});

    ASSERT_TRUE(server.start()) << "the server did not come back";
    // Stays open to the end of the test, since the server destroys a client's windows when its
    // connection closes.
    auto client = X11Connection::open(server.display());
    xcb_connection_t* c = client->raw();
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, client->root(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(c, window);
    // Requests are only queued until flushed. Waiting for this reply sends them and proves the
    // server has handled the mapping; the reply is the caller's to free.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_EQ(following.awaitCount(2), (std::vector<bool>{false, true}));
    // The window may have appeared before or after the watch reconnected; it must be listed either
    // way.
    EXPECT_TRUE(latest.becomes([&](const X11WindowList& list) {
        return std::any_of(list.windows.begin(), list.windows.end(), [&](const X11Window& w) { return w.id == window; });
    }));
}

}  // namespace
