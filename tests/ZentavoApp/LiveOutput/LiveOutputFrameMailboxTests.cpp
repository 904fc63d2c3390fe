/*
 * Drives a mailbox by hand, on one thread and without a window, through the life of an epoch:
 * beginSession opens it, acceptFrames lets frames in, offer and takeNext move one waiting frame or
 * end marker, endSession closes it. The result of offer needs care: true asks the caller to start
 * a drain, so false covers both a refused event and one that a drain or the renderer's callback
 * will pick up. Tests tell the two apart by hasPendingFrame or by what takeNext returns.
 */
#include "ZentavoApp/LiveOutput/LiveOutputFrameMailbox.h"

#include <gtest/gtest.h>

namespace zentavo::app {

namespace live_output_frame_mailbox_tests {
namespace {

using core::LiveCompositedFrame;
using core::LiveOutputEvent;

// Times count in 600ths of a second, so 600 is one second. Each call allocates its own buffer,
// which lets a use count show whether the mailbox still holds that frame.
LiveCompositedFrame frame(std::uint64_t epoch, std::int64_t time) {
    auto pixels = platform::PixelBuffer::allocate(4, 4);
    pixels.fill(0xff00ff00u);
    return LiveCompositedFrame{pixels, RationalTime::make(time, 600), 0, epoch};
}

TEST(LiveOutputFrameMailboxTest, ClosedAndBlockedMailboxesRefuseFrames) {
    LiveOutputFrameMailbox mailbox;
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::frame(frame(1, 0))));  // no epoch yet
    mailbox.beginSession(1);
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::frame(frame(1, 0))));  // open but not yet accepting
    mailbox.acceptFrames(1, std::nullopt);
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::frame(frame(2, 0))));  // another epoch
    // The false results above could also mean that a drain was scheduled; an empty mailbox shows
    // that the frames were turned away.
    EXPECT_FALSE(mailbox.hasPendingFrame());
    EXPECT_TRUE(mailbox.offer(LiveOutputEvent::frame(frame(1, 0))));
}

TEST(LiveOutputFrameMailboxTest, NewestFrameWinsAndOnlyOneDrainIsScheduled) {
    LiveOutputFrameMailbox mailbox;
    mailbox.beginSession(7);
    mailbox.acceptFrames(7, std::nullopt);
    const auto first = frame(7, 1);
    const auto second = frame(7, 2);
    EXPECT_TRUE(mailbox.offer(LiveOutputEvent::frame(first)));
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::frame(second)));  // the scheduled drain picks it up
    EXPECT_EQ(first.pixelBuffer.useCount(), 1) << "the replaced frame is released";
    auto taken = mailbox.takeNext();
    ASSERT_TRUE(taken.frame);
    EXPECT_EQ(*taken.frame, second);
    // This empty take ends the drain and clears the scheduled flag, so the next offer returns true
    // again. A drain therefore has to go on taking until it gets nothing.
    EXPECT_FALSE(mailbox.takeNext().frame);
    EXPECT_FALSE(mailbox.isDrainScheduled());
    EXPECT_TRUE(mailbox.offer(LiveOutputEvent::frame(frame(7, 3))));
}

TEST(LiveOutputFrameMailboxTest, ResumeTimeIsAFloorAtOfferAndInTheDrain) {
    LiveOutputFrameMailbox mailbox;
    mailbox.beginSession(1);
    mailbox.acceptFrames(1, RationalTime::make(600, 600));
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::frame(frame(1, 599))));
    EXPECT_TRUE(mailbox.offer(LiveOutputEvent::frame(frame(1, 600))));  // exactly the resume time
    EXPECT_TRUE(mailbox.admits(frame(1, 600)));
    mailbox.blockFrames(1);
    EXPECT_FALSE(mailbox.hasPendingFrame()) << "blocking releases the waiting frame";
    EXPECT_FALSE(mailbox.admits(frame(1, 700)));
    mailbox.blockFrames(2);  // another epoch: no effect
    // Accepting again in the same epoch replaces the floor: 1199 would have passed the old 600 but
    // fails the new 1200.
    mailbox.acceptFrames(1, RationalTime::make(1200, 600));
    EXPECT_FALSE(mailbox.admits(frame(1, 1199)));
}

TEST(LiveOutputFrameMailboxTest, EndMarkerDropsTheWaitingFrameAndIsTakenOnce) {
    LiveOutputFrameMailbox mailbox;
    mailbox.beginSession(3);
    mailbox.acceptFrames(3, std::nullopt);
    EXPECT_TRUE(mailbox.offer(LiveOutputEvent::frame(frame(3, 1))));
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::ended(4)));  // another epoch
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::ended(3)));  // accepted, but a drain is scheduled
    EXPECT_FALSE(mailbox.hasPendingFrame());
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::ended(3)));  // a second marker is refused
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::frame(frame(3, 2))));  // ending: nothing else
    auto taken = mailbox.takeNext();
    EXPECT_EQ(taken.endEpoch, 3u);
    EXPECT_FALSE(taken.frame);
    EXPECT_FALSE(mailbox.takeNext().endEpoch);
}

TEST(LiveOutputFrameMailboxTest, RendererWaitHoldsDrainsUntilReadyExceptForAnEndMarker) {
    LiveOutputFrameMailbox mailbox;
    mailbox.beginSession(1);
    mailbox.acceptFrames(1, std::nullopt);
    ASSERT_TRUE(mailbox.offer(LiveOutputEvent::frame(frame(1, 1))));
    // Taking the frame does not end the drain. Deferring puts the frame back to wait until the
    // renderer is ready.
    auto parked = *mailbox.takeNext().frame;
    mailbox.deferUntilRendererReady(parked);
    EXPECT_TRUE(mailbox.waitsForRenderer());
    EXPECT_TRUE(mailbox.hasPendingFrame());
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::frame(frame(1, 2)))) << "the readiness callback picks it up";
    // True tells the caller to start the drain that the offer above did not ask for; frame 2 has
    // replaced the parked frame 1 by then.
    EXPECT_TRUE(mailbox.rendererBecameReady());
    EXPECT_EQ(mailbox.takeNext().frame->presentationTime, RationalTime::make(2, 600));

    // A frame that arrives while the drain holds one is newer and stays instead of it.
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::frame(frame(1, 3))));  // the drain is still running
    auto held = *mailbox.takeNext().frame;
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::frame(frame(1, 4))));
    // Frame 4 already fills the slot, so putting frame 3 back must not overwrite it.
    mailbox.deferUntilRendererReady(held);
    EXPECT_TRUE(mailbox.rendererBecameReady());
    EXPECT_EQ(mailbox.takeNext().frame->presentationTime, RationalTime::make(4, 600));
    EXPECT_FALSE(mailbox.takeNext().frame);

    // An end marker while waiting for the renderer starts a drain at once.
    mailbox.deferUntilRendererReady(frame(1, 5));
    EXPECT_TRUE(mailbox.offer(LiveOutputEvent::ended(1)));
    EXPECT_FALSE(mailbox.waitsForRenderer());
}

TEST(LiveOutputFrameMailboxTest, EndingTheSessionClosesTheMailbox) {
    LiveOutputFrameMailbox mailbox;
    mailbox.beginSession(1);
    mailbox.acceptFrames(1, std::nullopt);
    mailbox.endSession(2);  // not the open epoch
    EXPECT_EQ(mailbox.activeEpoch(), 1u);
    mailbox.endSession(1);
    EXPECT_FALSE(mailbox.activeEpoch());
    EXPECT_FALSE(mailbox.offer(LiveOutputEvent::frame(frame(1, 1))));
    // An epoch that has ended cannot be reopened by acceptFrames alone.
    mailbox.acceptFrames(1, std::nullopt);  // too late: the epoch is closed
    EXPECT_FALSE(mailbox.acceptsFrames());
}

}  // namespace
}  // namespace live_output_frame_mailbox_tests

}  // namespace zentavo::app
