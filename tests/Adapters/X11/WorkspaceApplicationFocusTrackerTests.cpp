/*
 * Checks how X11 application records turn into tracked applications and focus events, first as
 * plain conversions, then with no server to reach, then against a live display. In the live test a
 * helper process opens a window, is activated and is killed, and the tracker's event streams are
 * read for each of these steps. The streams are declared outside the tracker's scope because their
 * ending after its destruction is part of what is checked.
 */
#include "Adapters/X11/WorkspaceApplicationFocusTracker.h"
#include "Platform/X11/X11EventSource.h"
#include "ZentavoCore/Discovery/ApplicationFocusEventBroadcast.h"
#include "ZentavoCore/Discovery/MainActorFixture.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

using namespace zentavo::core;
using zentavo::platform::X11ActivationPolicy;
using zentavo::platform::X11Application;
using zentavo::platform::X11ApplicationEvent;

namespace {

class FocusTest : public zentavo::core::testing::MainActorTest {
protected:
    // An empty result means that the stream has ended, so the loops below stop on it and do not
    // wait for more.
    std::optional<ApplicationFocusEvent> next(zentavo::AsyncStream<ApplicationFocusEvent>& stream) { return run(stream.next()); }
};

TEST(WorkspaceApplicationFocusTracker, DescribesApplicationsByTheFocusRules) {
    struct Case {
        X11Application application;
        bool running;
        TrackedApplication expected;
    };
    // An empty name becomes "Unknown Application" and an empty bundle identifier becomes nullopt.
    // " Spaced " is trimmed for the identity but kept as it is for the display name, and process 0
    // turns into no process identifier. Of the two closing flags, the first is set only in the row
    // with the prohibited policy, the second only in the regular row that has a bundle identifier.
    const Case cases[] = {
        {{42, "", "", X11ActivationPolicy::regular}, true,
         TrackedApplication(ApplicationIdentity(std::nullopt, "Unknown Application"), "Unknown Application", 42, true, 0, false, false)},
        {{43, "Helpermatic Pro", "org.example.pro", X11ActivationPolicy::regular}, true,
         TrackedApplication(ApplicationIdentity(std::string_view("org.example.pro"), "Helpermatic Pro"), "Helpermatic Pro", 43, true,
                            0, false, true)},
        {{44, "Panel", "panel", X11ActivationPolicy::prohibited}, false,
         TrackedApplication(ApplicationIdentity(std::string_view("panel"), "Panel"), "Panel", 44, false, 0, true, false)},
        {{0, " Spaced ", "", X11ActivationPolicy::accessory}, true,
         TrackedApplication(ApplicationIdentity(std::nullopt, "Spaced"), " Spaced ", std::nullopt, true, 0, false, false)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zentavo::platform::WorkspaceApplicationFocusTracker::trackedApplication(c.application, c.running), c.expected) << c.application.name;
    }
    const auto terminated = zentavo::platform::WorkspaceApplicationFocusTracker::focusEvent(
        X11ApplicationEvent{X11ApplicationEvent::Kind::terminated, {45, "Gone", "gone", X11ActivationPolicy::regular}, false});
    EXPECT_EQ(terminated.kind, ApplicationFocusEventKind::terminated);
    EXPECT_FALSE(terminated.application.isRunning);
    // 1.7e9 seconds after 1970 falls in November 2023, so a timestamp left at zero, or one counted
    // from 2001, is too small to pass.
    EXPECT_GT(terminated.timestamp.timeIntervalSince1970, 1.7e9);
}

TEST_F(FocusTest, WithoutAServerThereIsNoFrontmostApplicationAndNoEvent) {
    // Outlives the tracker, so the read below happens once the tracker is gone and has to find the
    // end of the stream with nothing buffered before it.
    std::optional<zentavo::AsyncStream<ApplicationFocusEvent>> stream;
    {
        zentavo::platform::WorkspaceApplicationFocusTracker tracker(":4711");
        EXPECT_EQ(tracker.currentFrontmostApplication(), std::nullopt);
        stream.emplace(tracker.events());
    }
    EXPECT_EQ(next(*stream), std::nullopt);
}

TEST_F(FocusTest, RigEventsReachEverySubscriber) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    std::optional<zentavo::AsyncStream<ApplicationFocusEvent>> first, second;
    pid_t pid = 0;
    {
        zentavo::platform::WorkspaceApplicationFocusTracker tracker(display);
        // Both subscriptions are made before the application starts, so neither stream can miss
        // its launch.
        first.emplace(tracker.events());
        second.emplace(tracker.events());
        zentavo::test::TestWindowProcess app(display, {"--class", "focused,Focused"});
        app.command("activate 0");
        // Events of other applications may come first, so each stream is read up to the first
        // event that names this process, which has to be its launch. If a stream ends early, e is
        // empty: the loop stops and the assertion fails.
        for (auto* stream : {&*first, &*second}) {
            std::optional<ApplicationFocusEvent> e;
            do {
                e = next(*stream);
            } while (e && e->application.processIdentifier != app.pid());
            ASSERT_TRUE(e);
            EXPECT_EQ(e->kind, ApplicationFocusEventKind::launched);
            EXPECT_EQ(e->application.identity.id(), "bundle:focused");
        }
        // The activation was published after the tracker took it as frontmost.
        std::optional<ApplicationFocusEvent> activated;
        do {
            activated = next(*first);
        } while (activated && !(activated->kind == ApplicationFocusEventKind::activated &&
                                activated->application.processIdentifier == app.pid()));
        ASSERT_TRUE(activated);
        const auto frontmost = tracker.currentFrontmostApplication();
        ASSERT_TRUE(frontmost);
        EXPECT_EQ(frontmost->processIdentifier, app.pid());
        // Kept in a variable because the second stream is checked after app has gone out of scope.
        pid = app.pid();
        app.kill();
        std::optional<ApplicationFocusEvent> e;
        // Seeing the termination here, while the tracker is still alive, makes sure that it was
        // sent out before the streams end. The second stream, unread since the launch, should then
        // hold it in its buffer.
        do {
            e = next(*first);
        } while (e && !(e->kind == ApplicationFocusEventKind::terminated && e->application.processIdentifier == pid));
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->application.isRunning);
    }
    // The tracker is gone: its streams end after what they buffered (at most the broadcast's
    // limit), and what the second one buffered holds the rest of the application's life.
    std::size_t buffered = 0;
    bool terminationBuffered = false;
    // Allows one read more than the limit, since a full buffer still needs a read that returns the
    // end. If that read brings an event instead, buffered reaches bufferLimit + 1, the loop stops
    // and the check below fails.
    while (buffered <= ApplicationFocusEventBroadcast::bufferLimit) {
        const auto e = next(*second);
        if (!e) break;
        ++buffered;
        terminationBuffered = terminationBuffered ||
                              (e->kind == ApplicationFocusEventKind::terminated && e->application.processIdentifier == pid);
    }
    EXPECT_LE(buffered, ApplicationFocusEventBroadcast::bufferLimit) << "the stream did not end";
    EXPECT_TRUE(terminationBuffered);
}

}  // namespace
