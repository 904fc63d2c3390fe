/*
 * Checks the relay that holds the latest composited frame for a live output. A session gets an
 * epoch when it begins, and a frame counts only if it carries that epoch while the session runs;
 * ending or invalidating the session shuts later frames out. Accepted changes call the update
 * handler, and the tests count those calls to prove that ignored events stay silent.
 */
#include "ZentavoCore/Media/LatestLiveOutputRelay.h"
#include "ZentavoCore/Media/LiveAudioOutput.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zentavo;
using namespace zentavo::core;

namespace {
LiveCompositedFrame frameOf(std::uint64_t epoch) {
    return {platform::PixelBuffer::allocate(4, 4), RationalTime::make(1, 30), 7, epoch};
}
}  // namespace

TEST(LatestLiveOutputRelay, EpochsNeverTakeZero) {
    EXPECT_EQ(nextLiveEpoch(0), 1U);
    EXPECT_EQ(nextLiveEpoch(41), 42U);
    // Adding one to the largest value wraps around to 0, which is skipped, so the sequence
    // continues at 1.
    EXPECT_EQ(nextLiveEpoch(std::numeric_limits<std::uint64_t>::max()), 1U);
    const auto relay = LatestLiveOutputRelay::make();
    const auto destination = relay->beginSession();
    EXPECT_EQ(destination.epoch, 1U);
    EXPECT_EQ(destination.sink, relay);
    EXPECT_FALSE(destination.pauseBarrier || destination.resumeBarrier || destination.terminalBarrier);
    EXPECT_EQ(relay->snapshot().phase, LiveOutputPhase::awaitingFirstFrame);
}

TEST(LatestLiveOutputRelay, KeepsTheNewestFrameOfTheActiveEpochOnly) {
    const auto relay = LatestLiveOutputRelay::make();
    int updates = 0;
    relay->setUpdateHandler([&] { ++updates; });
    EXPECT_EQ(updates, 1);  // a new observer sees the state at once
    const auto epoch = relay->beginSession().epoch;
    EXPECT_EQ(updates, 2);

    const auto before = relay->snapshot();
    relay->receive(LiveOutputEvent::frame(frameOf(epoch + 1)));  // another epoch
    EXPECT_EQ(relay->snapshot(), before);
    EXPECT_EQ(updates, 2);

    const auto frame = frameOf(epoch);
    relay->receive(LiveOutputEvent::frame(frame));
    EXPECT_EQ(relay->snapshot().phase, LiveOutputPhase::live);
    EXPECT_EQ(relay->snapshot().latestFrame, frame);
    EXPECT_EQ(relay->snapshot().revision, before.revision + 1);

    relay->receive(LiveOutputEvent::ended(epoch));
    relay->receive(LiveOutputEvent::frame(frameOf(epoch)));  // after the end: ignored
    EXPECT_EQ(relay->snapshot().phase, LiveOutputPhase::ended);
    EXPECT_FALSE(relay->snapshot().latestFrame);
    // One call each for registering, beginning, the accepted frame and the end; the two ignored
    // frames add none.
    EXPECT_EQ(updates, 4);
}

TEST(LatestLiveOutputRelay, InvalidatingAlwaysAdvancesAndNotifies) {
    const auto relay = LatestLiveOutputRelay::make();
    int updates = 0;
    relay->setUpdateHandler([&] { ++updates; });
    relay->invalidateSession();
    const auto snapshot = relay->snapshot();
    EXPECT_EQ(snapshot.epoch, 1U);
    EXPECT_EQ(snapshot.revision, 1U);
    EXPECT_EQ(snapshot.phase, LiveOutputPhase::idle);
    EXPECT_EQ(updates, 2);
    // The epoch matches the current one, so it is the idle phase alone that keeps this frame out.
    relay->receive(LiveOutputEvent::frame(frameOf(1)));  // idle: ignored
    EXPECT_EQ(relay->snapshot(), snapshot);
    // Removing the handler makes no call, and the invalidation after it goes unobserved.
    relay->setUpdateHandler(nullptr);
    relay->invalidateSession();
    EXPECT_EQ(updates, 2);
}

TEST(LiveAudioFrame, CountsWholeStereoFrames) {
    EXPECT_EQ((LiveAudioFrame{1, {}, {}, std::vector<float>(960)}).frameCount(), 480);
    // The odd last value is half a frame and is not counted: 961 / 2 gives 480.
    EXPECT_EQ((LiveAudioFrame{1, {}, {}, std::vector<float>(961)}).frameCount(), 480);
}
