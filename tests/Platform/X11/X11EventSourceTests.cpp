#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11Connection.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <vector>
#include <xcb/res.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <mutex>

using namespace zentavo::platform;
using zentavo::test::TestWindowProcess;
using Kind = X11ApplicationEvent::Kind;

namespace {

// Collects events from the watcher thread; tests wait for the one they expect.
class EventLog {
public:
    void add(const X11ApplicationEvent& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        history_.push_back(event);
        changed_.notify_all();
    }

    std::size_t count(Kind kind, pid_t pid) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(history_.begin(), history_.end(), [&](const X11ApplicationEvent& e) {
            return e.kind == kind && e.application.processId == pid;
        }));
    }

    // The first event of `kind` for `pid` after those already taken; fails after a long
    // safety limit.
    std::optional<X11ApplicationEvent> take(Kind kind, pid_t pid) {
        std::unique_lock lock(mutex_);
        std::optional<X11ApplicationEvent> found;
        changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (auto it = events_.begin(); it != events_.end(); ++it) {
                if (it->kind == kind && it->application.processId == pid) {
                    found = *it;
                    events_.erase(events_.begin(), it + 1);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<X11ApplicationEvent> events_;
    std::vector<X11ApplicationEvent> history_;
};

TEST(X11EventSource, ReportsLaunchActivationAndTermination) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    EventLog log;
    TestWindowProcess earlier(display, {"--class", "earlier,Earlier"});
    X11EventSource source(display, nullptr, [&](const X11ApplicationEvent& event) { log.add(event); });

    TestWindowProcess first(display, {"--class", "first,First", "--title", "First"});
    const auto launched = log.take(Kind::launched, first.pid());
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->application.name, "First");
    EXPECT_EQ(launched->application.bundleIdentifier, "first");
    EXPECT_TRUE(launched->isRunning);

    TestWindowProcess second(display, {"--class", "second,Second"});
    ASSERT_TRUE(log.take(Kind::launched, second.pid()));
    second.command("activate 0");
    ASSERT_TRUE(log.take(Kind::activated, second.pid()));
    first.command("activate 0");
    ASSERT_TRUE(log.take(Kind::activated, first.pid()));
    ASSERT_TRUE(source.frontmostApplication());
    EXPECT_EQ(source.frontmostApplication()->processId, first.pid());

    // A second window of a known process is no launch; activating it again is no activation.
    first.command("open --class first,First");
    earlier.command("activate 0");
    ASSERT_TRUE(log.take(Kind::activated, earlier.pid()));
    EXPECT_EQ(log.count(Kind::launched, first.pid()), 1u);
    EXPECT_EQ(log.count(Kind::launched, earlier.pid()), 0u);

    const pid_t gone = first.pid();
    first.kill();
    const auto terminated = log.take(Kind::terminated, gone);
    ASSERT_TRUE(terminated);
    EXPECT_FALSE(terminated->isRunning);
    EXPECT_EQ(terminated->application.name, "First");
}

// The X clients connected to the display, as the server counts them.
std::size_t connectedClients(const std::string& display) {
    const auto connection = X11Connection::open(display);
    xcb_connection_t* c = connection->raw();
    X11Reply<xcb_res_query_clients_reply_t> reply(xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr));
    return reply ? static_cast<std::size_t>(reply->num_clients) : 0;
}

TEST(X11EventSource, SourcesOfOneDisplayFollowTheWindowListOnce) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    const std::size_t before = connectedClients(display);
    X11EventSource first(display, nullptr, {});
    X11EventSource second(display, nullptr, {});
    X11EventSource third(display, nullptr, {});
    EXPECT_EQ(connectedClients(display), before + 1);
}

// A server out of reach is no error, yet launches are not followed: the source says so at once,
// to its handler too, so that whoever relies on the launches can fail closed while the watch tries
// the server again.
TEST(X11EventSource, AnAbsentServerLeavesLaunchesUnfollowedAndSaysSo) {
    std::vector<bool> told;
    X11EventSource source(":4711", nullptr, {}, [&](bool following) { told.push_back(following); });
    EXPECT_FALSE(source.followsWindowList());
    EXPECT_EQ(told, std::vector<bool>{false});
}

}  // namespace
