#include "Foundation/Concurrency/DrivenLoop.h"
#include "ZentavoCore/Media/TimelineController.h"
#include "ZentavoCore/Media/TimelineNormalizer.h"

#include <gtest/gtest.h>

using namespace zentavo;
using namespace zentavo::core;

namespace {
RationalTime s(double seconds) { return RationalTime::fromSeconds(seconds, 600); }
}  // namespace

TEST(TimelineNormalizer, OriginSampleMapsToZeroAndTracksAreIndependent) {
    TimelineNormalizer timeline;
    EXPECT_EQ(timeline.normalizedTime(MediaTrack::video, s(100), true), RationalTime::zero());
    EXPECT_EQ(timeline.normalizedTime(MediaTrack::video, s(100), true), std::nullopt);  // not later
    EXPECT_EQ(timeline.normalizedTime(MediaTrack::systemAudio, s(100), false), RationalTime::zero());
    EXPECT_EQ(timeline.normalizedTime(MediaTrack::video, s(100.5), false), s(0.5));
    EXPECT_EQ(timeline.origin, s(100));
}

TEST(TimelineNormalizer, PausedTimeIsLeftOut) {
    TimelineNormalizer timeline;
    ASSERT_TRUE(timeline.establishOrigin(s(100)));
    timeline.pause(s(110));
    timeline.pause(s(112));  // a second pause keeps the first start
    EXPECT_EQ(timeline.pauseStartedAt, s(110));
    EXPECT_EQ(timeline.normalizedTime(MediaTrack::video, s(111), false), std::nullopt);
    timeline.resume(s(115));
    EXPECT_EQ(timeline.accumulatedPauseDuration, s(5));
    EXPECT_EQ(timeline.normalizedTime(MediaTrack::video, s(120), false), s(15));
    // (104 - 100) - 5 is negative: rejected, not clamped.
    EXPECT_EQ(timeline.normalizedTime(MediaTrack::microphone, s(104), false), std::nullopt);
    EXPECT_EQ(timeline.adjustedTime(s(104)), std::nullopt);
}

TEST(TimelineNormalizer, RefusedResumesKeepItPaused) {
    for (const auto resumeAt : {s(109), RationalTime::invalid(), RationalTime::infinity()}) {
        TimelineNormalizer timeline;
        timeline.establishOrigin(s(100));
        timeline.pause(s(110));
        timeline.resume(resumeAt);
        EXPECT_EQ(timeline.pauseStartedAt, s(110)) << resumeAt;
        EXPECT_EQ(timeline.normalizedTime(MediaTrack::video, s(120), false), std::nullopt) << resumeAt;
        timeline.resume(s(111));
        EXPECT_EQ(timeline.normalizedTime(MediaTrack::video, s(120), false), s(19)) << resumeAt;
    }
}

TEST(TimelineNormalizer, PauseBeforeTheOriginAddsNothing) {
    TimelineNormalizer timeline;
    timeline.pause(s(10));
    timeline.resume(s(20));
    EXPECT_EQ(timeline.accumulatedPauseDuration, RationalTime::zero());
    EXPECT_EQ(timeline.normalizedTime(MediaTrack::video, s(30), false), std::nullopt);  // no origin, none set
    EXPECT_FALSE(timeline.origin);
    EXPECT_FALSE(timeline.establishOrigin(s(-1)));
    EXPECT_FALSE(timeline.establishOrigin(RationalTime::indefiniteTime()));
    EXPECT_TRUE(timeline.establishOrigin(s(30)));
    EXPECT_FALSE(timeline.establishOrigin(s(40)));
    EXPECT_EQ(timeline.normalizedTime(MediaTrack::video, s(31), false), s(1));
}

TEST(TimelineController, SerializesTheNormalizer) {
    DrivenLoop loop;
    TimelineController controller;
    auto work = [&]() -> asio::awaitable<void> {
        EXPECT_EQ(co_await controller.normalize(MediaTrack::video, s(5), true), RationalTime::zero());
        co_await controller.pause(s(6));
        co_await controller.resume(s(8));
        EXPECT_EQ(co_await controller.normalize(MediaTrack::video, s(9), false), s(2));
        const auto copy = co_await controller.snapshot();
        EXPECT_EQ(copy.accumulatedPauseDuration, s(2));
        co_await controller.reset();
        EXPECT_EQ(co_await controller.origin(), std::nullopt);
    };
    loop.runToCompletion(work());
}
