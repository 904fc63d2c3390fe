/*
 * Checks how focus events fan out from one broadcast to its subscribers: delivery to every open
 * stream, the limit on what a slow reader keeps, and what finishing or destroying the broadcast
 * does. The tests yield or finish first and read afterwards, so they rely on each stream buffering
 * its events until they are read.
 */
#include "MainActorFixture.h"
#include "ZentavoCore/Discovery/ApplicationFocusEventBroadcast.h"

#include <gtest/gtest.h>

using namespace zentavo::core;

namespace {

// The number goes into the name and the process identifier, so events with different numbers
// compare unequal and a lost or reordered one shows up.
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
    // Matching is case-sensitive, and an unknown name gives nothing instead of a default kind.
    EXPECT_EQ(applicationFocusEventKind("Activated"), std::nullopt);
    EXPECT_EQ(zentavo::storedValue(ApplicationFocusEventKind::terminated), "terminated");
}

TEST_F(FocusTest, EveryCurrentSubscriberGetsEachEvent) {
    auto broadcast = ApplicationFocusEventBroadcast::make();
    auto first = broadcast->stream();
    auto second = broadcast->stream();
    // Held in an optional so that the test can destroy this stream midway while the other two stay
    // open.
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
    // Of 70 events the 6 oldest are dropped (70 - 64), so reading starts at 7 and runs to 70.
    for (int i = 7; i <= 70; ++i) EXPECT_EQ(next(stream), event(i));
    EXPECT_EQ(stream.bufferedCount(), 0u);
}

TEST_F(FocusTest, FinishEndsCurrentStreamsOnly) {
    auto broadcast = ApplicationFocusEventBroadcast::make();
    auto before = broadcast->stream();
    broadcast->finish();
    // An empty result marks the end of a stream, as opposed to an event.
    EXPECT_EQ(next(before), std::nullopt);
    EXPECT_EQ(broadcast->subscriberCount(), 0u);
    broadcast->yield(event(1));  // reaches nobody
    auto after = broadcast->stream();
    broadcast->yield(event(2));
    // The broadcast remains usable after finish, and a new stream starts with events yielded after
    // it was opened: event 1 is not replayed.
    EXPECT_EQ(next(after), event(2));

    // A stream that outlives its broadcast simply ends.
    auto orphan = broadcast->stream();
    broadcast.reset();
    EXPECT_EQ(next(orphan), std::nullopt);
}

}  // namespace
