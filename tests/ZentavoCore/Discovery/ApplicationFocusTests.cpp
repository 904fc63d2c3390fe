#include "MainActorFixture.h"
#include "Platform/X11/X11EventSource.h"
#include "ZentavoCore/Discovery/ApplicationFocusEventBroadcast.h"
#include "Platform/X11/Providers/WorkspaceApplicationFocusTracker.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

using namespace zentavo::core;
using zentavo::platform::X11ActivationPolicy;
using zentavo::platform::X11Application;
using zentavo::platform::X11ApplicationEvent;

namespace {

ApplicationFocusEvent event(int number) {
    ApplicationFocusEvent e;
    e.kind = ApplicationFocusEventKind::launched;
    e.application = TrackedApplication(ApplicationIdentity(std::nullopt, "App " + std::to_string(number)),
                                       "App " + std::to_string(number), number, true, 0, false, false);
    return e;
}

class FocusTest : public zentavo::core::testing::MainActorTest {
protected:
    std::optional<ApplicationFocusEvent> next(zentavo::AsyncStream<ApplicationFocusEvent>& stream) { return run(stream.next()); }
};

TEST(ApplicationFocusEventKind, RawValuesAreTheCaseNames) {
    EXPECT_EQ(applicationFocusEventKind("activated"), ApplicationFocusEventKind::activated);
    EXPECT_EQ(applicationFocusEventKind("launched"), ApplicationFocusEventKind::launched);
    EXPECT_EQ(applicationFocusEventKind("terminated"), ApplicationFocusEventKind::terminated);
    EXPECT_EQ(applicationFocusEventKind("Activated"), std::nullopt);
    EXPECT_EQ(zentavo::storedValue(ApplicationFocusEventKind::terminated), "terminated");
}

TEST_F(FocusTest, EveryCurrentSubscriberGetsEachEvent) {
    auto broadcast = ApplicationFocusEventBroadcast::make();
    auto first = broadcast->stream();
    auto second = broadcast->stream();
    std::optional<zentavo::AsyncStream<ApplicationFocusEvent>> third(broadcast->stream());
    broadcast->yield(event(1));
    EXPECT_EQ(next(first), event(1));
    EXPECT_EQ(next(second), event(1));
    EXPECT_EQ(next(*third), event(1));

    third.reset();  // the consumer stops: it leaves the table
    EXPECT_EQ(broadcast->subscriberCount(), 2u);
    broadcast->yield(event(2));
    EXPECT_EQ(next(first), event(2));
    EXPECT_EQ(next(second), event(2));
}

TEST_F(FocusTest, AStalledSubscriberKeepsTheNewest64InOrder) {
    auto broadcast = ApplicationFocusEventBroadcast::make();
    auto stream = broadcast->stream();
    for (int i = 1; i <= 70; ++i) broadcast->yield(event(i));
    for (int i = 7; i <= 70; ++i) EXPECT_EQ(next(stream), event(i));
    EXPECT_EQ(stream.bufferedCount(), 0u);
}

TEST_F(FocusTest, FinishEndsCurrentStreamsOnly) {
    auto broadcast = ApplicationFocusEventBroadcast::make();
    auto before = broadcast->stream();
    broadcast->finish();
    EXPECT_EQ(next(before), std::nullopt);
    EXPECT_EQ(broadcast->subscriberCount(), 0u);
    broadcast->yield(event(1));  // reaches nobody
    auto after = broadcast->stream();
    broadcast->yield(event(2));
    EXPECT_EQ(next(after), event(2));

    // A stream that outlives its broadcast simply ends.
    auto orphan = broadcast->stream();
    broadcast.reset();
    EXPECT_EQ(next(orphan), std::nullopt);
}

TEST(WorkspaceApplicationFocusTracker, DescribesApplicationsByTheFocusRules) {
    struct Case {
        X11Application application;
        bool running;
        TrackedApplication expected;
    };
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
    EXPECT_GT(terminated.timestamp.timeIntervalSince1970, 1.7e9);
}

TEST_F(FocusTest, WithoutAServerThereIsNoFrontmostApplicationAndNoEvent) {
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
    {
        zentavo::platform::WorkspaceApplicationFocusTracker tracker(display);
        first.emplace(tracker.events());
        second.emplace(tracker.events());
        zentavo::test::TestWindowProcess app(display, {"--class", "focused,Focused"});
        app.command("activate 0");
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
        const pid_t pid = app.pid();
        app.kill();
        std::optional<ApplicationFocusEvent> e;
        do {
            e = next(*first);
        } while (e && !(e->kind == ApplicationFocusEventKind::terminated && e->application.processIdentifier == pid));
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->application.isRunning);
    }
    // The tracker is gone: its streams end after what they buffered.
    while (next(*second)) {
    }
    SUCCEED();
}

}  // namespace
