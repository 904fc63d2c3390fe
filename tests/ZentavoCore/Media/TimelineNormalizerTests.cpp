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
    EXPECT_EQ(timeline.completedPauses, (std::vector<TimelineNormalizer::Pause>{{s(110), s(115)}}));
    // Captured while paused, or before the origin: rejected, not clamped.
    EXPECT_EQ(timeline.normalizedTime(MediaTrack::microphone, s(112), false), std::nullopt);
    EXPECT_EQ(timeline.adjustedTime(s(99)), std::nullopt);
}

// A sample keeps the time it was captured at: sound captured before a pause and delivered
// during it, or after the resume, lands where it was captured, and only the pauses that ended
// before it move it.
TEST(TimelineNormalizer, SoundCapturedBeforeAPauseKeepsItsPlaceWheneverItArrives) {
    TimelineNormalizer timeline;
    ASSERT_TRUE(timeline.establishOrigin(s(100)));
    timeline.pause(s(110));
    EXPECT_EQ(timeline.adjustedTime(s(109.5)), s(9.5));  // delivered while paused
    EXPECT_EQ(timeline.adjustedTime(s(110)), std::nullopt);
    EXPECT_TRUE(timeline.isPaused(s(200)));
    timeline.resume(s(115));
    timeline.pause(s(120));
    timeline.resume(s(121));
    struct Case {
        double captured;
        std::optional<RationalTime> placed;
        bool paused;
    };
    for (const auto& c : {Case{104, s(4), false}, Case{109.999, s(9.999), false}, Case{110, std::nullopt, true},
                          Case{114.9, std::nullopt, true}, Case{115, s(10), false}, Case{119.5, s(14.5), false},
                          Case{120.5, std::nullopt, true}, Case{121, s(15), false}, Case{99, std::nullopt, false}}) {
        EXPECT_EQ(timeline.adjustedTime(s(c.captured)), c.placed) << c.captured;
        EXPECT_EQ(timeline.isPaused(s(c.captured)), c.paused) << c.captured;
    }
    // A block is left out only when all of it was captured while paused.
    EXPECT_TRUE(timeline.isPausedThroughout(s(111), s(115)));
    EXPECT_FALSE(timeline.isPausedThroughout(s(109), s(111)));
    EXPECT_FALSE(timeline.isPausedThroughout(s(114), s(116)));
    EXPECT_FALSE(timeline.isPausedThroughout(s(111), s(121)));  // spans the stretch between two pauses
    EXPECT_EQ(timeline.accumulatedPauseDuration, s(6));
}

// A pause begun before the origin was set counts only from the origin on.
TEST(TimelineNormalizer, APauseAcrossTheOriginCountsFromTheOrigin) {
    TimelineNormalizer timeline;
    timeline.pause(s(99));
    ASSERT_TRUE(timeline.establishOrigin(s(100)));
    timeline.resume(s(101));
    EXPECT_EQ(timeline.accumulatedPauseDuration, s(1));
    EXPECT_EQ(timeline.adjustedTime(s(102)), s(1));
}

// With a frame rate, a pause leaves out whole frames counted from where it starts (or from the
// origin, for one that began before it): the end moves later, never earlier, so that nothing
// captured while paused comes in, and the sound and the picture both come back there.
TEST(TimelineNormalizer, PausesLeaveOutWholeFrames) {
    struct Case {
        RationalTime pauseAt;
        RationalTime resumeAt;
        RationalTime end;
    };
    const auto at = [](std::int64_t nanoseconds) { return RationalTime::make(nanoseconds, 1'000'000'000); };
    // The end is on the host clock, the whole frames rounded up to its nanoseconds (31/30 s is
    // 1'033'333'333.3 ns): never before the whole-frame boundary, and never more than a
    // nanosecond past it.
    const Case cases[] = {
        {at(110'012'345'678), at(111'029'012'345), at(110'012'345'678 + 1'033'333'334)},  // 30.5 frames
        {at(110'000'000'000), at(120'000'000'000), at(120'000'000'000)},                  // whole already
        {at(110'000'000'000), at(110'000'000'001), at(110'000'000'000 + 33'333'334)},     // a sliver
        {at(99'000'000'000), at(101'010'000'000), at(100'000'000'000 + 1'033'333'334)},   // across the origin
    };
    for (const auto& c : cases) {
        TimelineNormalizer timeline;
        timeline.pauseFramesPerSecond = 30;
        if (c.pauseAt < at(100'000'000'000)) timeline.pause(c.pauseAt);
        ASSERT_TRUE(timeline.establishOrigin(at(100'000'000'000)));
        timeline.pause(c.pauseAt);
        const auto end = timeline.resume(c.resumeAt);
        ASSERT_TRUE(end.has_value()) << c.resumeAt;
        EXPECT_EQ(*end, c.end) << c.resumeAt;
        EXPECT_EQ(end->timescale, 1'000'000'000) << "the end left the host clock's timescale";
        ASSERT_EQ(timeline.completedPauses.size(), 1U);
        EXPECT_EQ(timeline.completedPauses[0].end, c.end);
        EXPECT_EQ(timeline.accumulatedPauseDuration.timescale, 1'000'000'000);
        EXPECT_TRUE(timeline.isPaused(c.resumeAt) || c.resumeAt == c.end);
        EXPECT_FALSE(timeline.isPaused(c.end));
    }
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
