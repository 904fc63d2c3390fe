/*
 * Follows captured samples from the stream's output callback to the consumer. StreamOutputBridge
 * puts video through a VideoSampleIngressGate, puts video and system audio through the protected
 * application guard, and passes what remains to a BoundedSampleDispatcher, which hands the
 * consumer one sample at a time. The dispatcher limits video and audio separately: surplus video
 * is dropped and reported, while surplus audio ends all intake. Tests hold the SampleRecorder to
 * keep samples in flight, then release it and await drain before reading the final results.
 */
#include "CaptureTestSupport.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Capture/StreamOutputBridge.h"

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace sample_ingress_tests {

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;
using platform::CaptureOutputType;

namespace {

RationalTime at(double seconds) { return RationalTime::fromSeconds(seconds, HostClock::timescale); }

// All samples built here share the time of 1 s, so the tag is what tells them apart when order is
// checked. No authorization is attached, as these samples go straight to the dispatcher.
CapturedSample sampleOf(CapturedMediaType type, std::int64_t tag) {
    CapturedSample sample;
    sample.sampleBuffer = sampleAt(1, tag);
    sample.type = type;
    return sample;
}

std::vector<std::int64_t> tags(const std::vector<CapturedSample>& samples) {
    std::vector<std::int64_t> result;
    for (const auto& sample : samples) result.push_back(tagOf(sample));
    return result;
}

// The consumer comes first because the dispatcher's initializer takes its handlers from it.
struct DispatcherFixture {
    SampleRecorder consumer;
    std::shared_ptr<BoundedSampleDispatcher> dispatcher = BoundedSampleDispatcher::make(
        consumer.handler(), consumer.droppedVideoHandler(), consumer.messageHandler("fatal"));
};

// The part before the colon is the label given to messageHandler in the fixture; the rest is the
// dispatcher's own text.
const std::string overflowReport =
    "fatal: Capture audio dispatcher overflowed; recording stopped to prevent silent audio loss.";

}  // namespace

TEST(BoundedSampleDispatcher, DeliversOneAtATimeInAcceptanceOrder) {
    std::atomic<int> concurrent{0};
    std::atomic<int> overlap{0};
    std::vector<std::int64_t> seen;  // only touched by the handler, which never overlaps itself
    auto dispatcher = BoundedSampleDispatcher::make(
        [&](CapturedSample sample) -> asio::awaitable<void> {
            if (++concurrent > 1) ++overlap;
            // Suspending in the middle gives a second call the chance to start. Without it,
            // overlapping calls could go unnoticed.
            co_await yieldNow();
            seen.push_back(tagOf(sample));
            --concurrent;
        },
        {}, {});
    std::vector<std::int64_t> expected;
    // 120 samples stay below the audio limit of 128, so all are accepted even if none has been
    // handled by the end of the loop. Every third one is from the microphone, which checks that
    // both kinds share one order.
    for (std::int64_t i = 0; i < 120; ++i) {
        const auto type = i % 3 == 0 ? CapturedMediaType::microphone : CapturedMediaType::systemAudio;
        dispatcher->submit(sampleOf(type, i));
        expected.push_back(i);
    }
    // Has to finish before seen is read, because the vector has no lock and the handler writes to
    // it.
    await(dispatcher->drain());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(dispatcher->counts().audioInFlight, 0);
}

TEST(BoundedSampleDispatcher, FourthVideoSampleInFlightIsDroppedAndReported) {
    DispatcherFixture f;
    f.consumer.hold();
    // The held consumer finishes nothing, so samples 0, 1 and 2 take the three video places and
    // sample 3 finds none.
    for (int i = 0; i < 4; ++i) f.dispatcher->submit(sampleOf(CapturedMediaType::video, i));
    ASSERT_TRUE(eventually([&] { return f.consumer.droppedVideo() == 1; }));
    EXPECT_EQ(f.dispatcher->counts().videoInFlight, 3);
    f.consumer.release();
    await(f.dispatcher->drain());
    EXPECT_EQ(tags(f.consumer.samples()), (std::vector<std::int64_t>{0, 1, 2}));
    // A drop does not close the dispatcher: with the places free again this sample is accepted,
    // making 3 + 1 = 4 delivered.
    f.dispatcher->submit(sampleOf(CapturedMediaType::video, 9));
    await(f.dispatcher->drain());
    EXPECT_EQ(f.consumer.sampleCount(), 4U);
    EXPECT_EQ(f.consumer.droppedVideo(), 1);
    EXPECT_TRUE(f.consumer.messages().empty());
}

TEST(BoundedSampleDispatcher, OneAudioSampleBeyondTheLimitStopsAllIntakeWithOneReport) {
    DispatcherFixture f;
    f.consumer.hold();
    // Microphone and system audio share the limit.
    for (int i = 0; i < 128; ++i) {
        // Even numbers are system audio and odd ones microphone, 64 of each. Together they reach
        // the limit of 128 exactly, which is still allowed.
        f.dispatcher->submit(sampleOf(i % 2 ? CapturedMediaType::microphone : CapturedMediaType::systemAudio, i));
    }
    EXPECT_TRUE(f.dispatcher->counts().acceptsSamples);
    // Live system audio counts toward the same limit, so this 129th sample is the one that
    // overflows.
    f.dispatcher->submit(sampleOf(CapturedMediaType::liveSystemAudio, 128));
    EXPECT_FALSE(f.dispatcher->counts().acceptsSamples);
    // Refused although no video is in flight, because the overflow stopped every kind of sample.
    // It is not reported as dropped video either.
    f.dispatcher->submit(sampleOf(CapturedMediaType::video, 129));
    f.dispatcher->submit(sampleOf(CapturedMediaType::systemAudio, 130));
    // The consumer is still held here, so the report must not queue behind the samples waiting for
    // it.
    ASSERT_TRUE(eventually([&] { return !f.consumer.messages().empty(); }));
    f.consumer.release();
    await(f.dispatcher->drain());
    // Samples accepted before the overflow are all delivered; only number 128 and those after it
    // are lost.
    EXPECT_EQ(f.consumer.sampleCount(), 128U);
    EXPECT_EQ(f.consumer.messages(), std::vector<std::string>{overflowReport});
    EXPECT_EQ(f.consumer.droppedVideo(), 0);
}

TEST(BoundedSampleDispatcher, CloseKeepsAcceptedSamplesAndDrainWaitsForThem) {
    DispatcherFixture f;
    f.consumer.hold();
    f.dispatcher->submit(sampleOf(CapturedMediaType::video, 1));
    f.dispatcher->submit(sampleOf(CapturedMediaType::systemAudio, 2));
    f.dispatcher->close();
    f.dispatcher->submit(sampleOf(CapturedMediaType::systemAudio, 3));
    // Started while the consumer is held, so samples 1 and 2 are both unfinished and the drain has
    // to stay pending until the release.
    auto draining = Task<void>::spawn(f.dispatcher->drain());
    ASSERT_TRUE(eventually([&] { return f.consumer.started() == 1; }));
    EXPECT_FALSE(draining.isFinished());
    f.consumer.release();
    await(draining.value());
    EXPECT_EQ(tags(f.consumer.samples()), (std::vector<std::int64_t>{1, 2}));

    // Handling that ends after the dispatcher is gone leaves nothing behind.
    f.consumer.hold();
    auto other = BoundedSampleDispatcher::make(f.consumer.handler(), {}, {});
    other->submit(sampleOf(CapturedMediaType::video, 4));
    // Has to be taken before the reset, as it is the only means left to wait for sample 4 once the
    // dispatcher is gone.
    auto tail = other->processingTail();
    other.reset();
    f.consumer.release();
    ASSERT_TRUE(tail.has_value());
    await(tail->finished());
    // Samples 1 and 2 from before, plus sample 4, whose handling ran to its end without its
    // dispatcher.
    EXPECT_EQ(f.consumer.sampleCount(), 3U);
}

// Long work on the shared pool (an export, a report) must not hold captured frames back: with
// every shared worker taken, frames still reach the consumer and none is dropped.
TEST(BoundedSampleDispatcher, FramesReachTheConsumerWhileEverySharedWorkerIsTaken) {
    DispatcherFixture f;
    std::promise<void> unblock;
    // Each blocking task holds its own copy, so a single set_value frees all of them.
    const std::shared_future<void> released = unblock.get_future().share();
    std::atomic<std::size_t> taken{0};
    for (std::size_t i = 0; i < sharedThreadCount(); ++i) {
        asio::post(sharedExecutor(), [&taken, released] {
            ++taken;
            released.wait();
        });
    }
    // Until every worker is known to be blocked, a free one could carry the frames and the test
    // would prove nothing.
    ASSERT_TRUE(eventually([&] { return taken.load() == sharedThreadCount(); }));
    // Waiting for each frame before sending the next keeps the three video places from filling up,
    // so a drop here could not be blamed on the burst. The first frame that fails to arrive ends
    // the loop.
    for (int i = 0; i < 6; ++i) {
        f.dispatcher->submit(sampleOf(CapturedMediaType::video, i));
        if (!eventually([&] { return f.consumer.sampleCount() == static_cast<std::size_t>(i + 1); })) break;
    }
    // Copied before the workers are freed, so that frames arriving only afterwards do not count as
    // delivered.
    const auto delivered = tags(f.consumer.samples());
    unblock.set_value();
    EXPECT_EQ(delivered, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
    await(f.dispatcher->drain());
    EXPECT_EQ(f.consumer.droppedVideo(), 0);
}

TEST(VideoSampleIngressGate, HoldsVideoDuringATransitionAndReopensByGenerationAndTime) {
    auto gate = std::make_shared<VideoSampleIngressGate>(std::make_shared<const SerialQueue>("gate"));
    EXPECT_EQ(gate->admit(RationalTime::invalid()), 0U);  // no minimum time yet
    gate->holdForTransition();
    // While held, the gate refuses whatever the time, even though no minimum is set yet.
    EXPECT_EQ(gate->admit(at(5)), std::nullopt);

    await(gate->completeTransition(7, at(10)));
    struct Case {
        RationalTime time;
        std::optional<std::uint64_t> generation;
    };
    // The minimum of 10 s is inclusive: 9.5 s is refused, while 10 s and 11 s pass under
    // generation 7. An invalid time, admitted before there was a minimum, is now refused, and so
    // is infinity although it is not below 10 s.
    const Case cases[] = {{at(9.5), std::nullopt},
                          {at(10), 7},
                          {at(11), 7},
                          {RationalTime::invalid(), std::nullopt},
                          {RationalTime::infinity(), std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(gate->admit(c.time), c.generation) << c.time;

    // Cancelling a transition reopens under the old generation and minimum time.
    gate->holdForTransition();
    await(gate->cancelTransition());
    EXPECT_EQ(gate->state(), (VideoSampleIngressGate::State{true, 7, at(10), false}));

    gate->close();
    // After close, both ways of ending a transition still finish when awaited but change nothing:
    // generation 7 and 10 s remain instead of 8 and 20 s, and the gate stays shut.
    await(gate->completeTransition(8, at(20)));
    await(gate->cancelTransition());
    EXPECT_EQ(gate->state(), (VideoSampleIngressGate::State{false, 7, at(10), true}));
    EXPECT_EQ(gate->admit(at(30)), std::nullopt);
}

namespace {

// Connects the whole path from the two output queues to the recorder. The bridge is declared last
// because its initializer uses the consumer, the video queue and the guard.
struct BridgeFixture {
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    SampleRecorder consumer;
    // Shared by the gate and by the delivery of screen buffers, so the gate's work and the frames
    // run in one order.
    std::shared_ptr<const SerialQueue> videoQueue = std::make_shared<const SerialQueue>("video");
    std::shared_ptr<const SerialQueue> audioQueue = std::make_shared<const SerialQueue>("audio");
    std::shared_ptr<ProtectedApplicationSampleGuard> guard = ProtectedApplicationSampleGuard::make(
        {ApplicationIdentity(std::optional<std::string_view>("com.example.vault"), "Vault")}, {}, true, workspace);
    std::shared_ptr<StreamOutputBridge> bridge = std::make_shared<StreamOutputBridge>(
        BoundedSampleDispatcher::make(consumer.handler(), consumer.droppedVideoHandler(), consumer.messageHandler("fatal")),
        consumer.messageHandler("failure"), std::make_shared<VideoSampleIngressGate>(videoQueue), guard,
        CapturedMediaType::liveSystemAudio);

    // Launches reach the guard from the start, so a test can revoke admission simply through the
    // workspace.
    BridgeFixture() { guard->activateLifecycleObservers(); }

    // Delivers on the output's queue and waits until the bridge has handled it.
    void deliver(CaptureOutputType type, platform::CaptureSampleBufferRef buffer) {
        // Microphone and system audio share one queue; only screen buffers use the video queue.
        const auto& queue = type == CaptureOutputType::screen ? videoQueue : audioQueue;
        std::function<void()> work = [this, type, buffer] { bridge->receiveSample(buffer, type); };
        // Waiting here also keeps this and the buffer in use no longer than the call itself.
        await(queue->run(std::move(work)));
    }
    // A delivered buffer has been through the bridge but perhaps not yet through the consumer, so
    // this has to come before results are read.
    void settle() { await(bridge->drain()); }
};

}  // namespace

TEST(StreamOutputBridge, RoutesEachOutputThroughItsOwnChecks) {
    BridgeFixture f;
    f.deliver(CaptureOutputType::screen, sampleAt(1, 1));
    f.deliver(CaptureOutputType::audio, sampleAt(1, 2));
    f.deliver(CaptureOutputType::microphone, sampleAt(1, 3));
    f.settle();
    auto samples = f.consumer.samples();
    ASSERT_EQ(samples.size(), 3U);
    EXPECT_EQ(samples[0].type, CapturedMediaType::video);
    EXPECT_TRUE(samples[0].protectedAuthorization.has_value());
    EXPECT_EQ(samples[1].type, CapturedMediaType::liveSystemAudio);
    EXPECT_EQ(samples[1].contentGeneration, 0U);
    EXPECT_TRUE(samples[1].protectedAuthorization.has_value());
    EXPECT_EQ(samples[2].type, CapturedMediaType::microphone);
    // The microphone cannot carry a protected application's picture or its direct sound output, so
    // it bypasses the guard and gets no authorization.
    EXPECT_FALSE(samples[2].protectedAuthorization.has_value());

    // A protected launch stops video and system audio, never the microphone.
    f.workspace->launch(trackedApplication("com.example.vault", "Vault", 33));
    f.deliver(CaptureOutputType::screen, sampleAt(2, 4));
    f.deliver(CaptureOutputType::audio, sampleAt(2, 5));
    f.deliver(CaptureOutputType::microphone, sampleAt(2, 6));
    f.settle();
    samples = f.consumer.samples();
    // Tags 4 and 5 are stopped by the guard, while 6 passes as microphone sound.
    EXPECT_EQ(tags(samples), (std::vector<std::int64_t>{1, 2, 3, 6}));
    // The launch also ends the authorization of a sample that was delivered before it, so a holder
    // has to check again at the time of use.
    EXPECT_FALSE(samples[0].protectedAuthorization->isValid());
    EXPECT_EQ(f.consumer.droppedVideo(), 0);  // drops at the gate and the guard are silent
}

// The stream asks before a frame shows an application in a window its filter does not name, and
// keeps the window out of that frame when refused. A window can be protected while its process is
// not (one process showing an ordinary and a protected window), so a refusal holds nothing back:
// no filter would ever exclude that process. The workspace's launch report still does.
TEST(StreamOutputBridge, AProtectedApplicationAboutToBeShownIsRefusedAndTheFramesGoOn) {
    BridgeFixture f;
    EXPECT_TRUE(f.bridge->screensApplications());
    f.deliver(CaptureOutputType::screen, sampleAt(1, 1));
    EXPECT_TRUE(f.bridge->admitsApplication({40, "org.other", "Other"}));
    EXPECT_FALSE(f.bridge->admitsApplication({41, "com.example.vault", "Vault"}));
    EXPECT_FALSE(f.bridge->admitsApplication({0, "com.example.vault", "Vault"})) << "one without a known process is refused too";
    f.deliver(CaptureOutputType::screen, sampleAt(2, 2));
    f.settle();
    EXPECT_EQ(tags(f.consumer.samples()), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(f.guard->state().pendingLaunchedProcessIdentifiers.empty());

    // The launch reported by the workspace holds samples back until a filter excludes it.
    f.workspace->launch(trackedApplication("com.example.vault", "Vault", 41));
    f.deliver(CaptureOutputType::screen, sampleAt(4, 4));
    f.settle();
    EXPECT_EQ(tags(f.consumer.samples()), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(f.guard->state().pendingLaunchedProcessIdentifiers, ProcessIdentifierSet{41});
    // Covers the launch of 41 and sets 6 s as the minimum, so the frame at 7 s passes. The frame
    // at 4 s was discarded, not stored, and does not reappear.
    f.guard->updateBinding(f.guard->state().protectedIdentities, {41}, at(6));
    f.deliver(CaptureOutputType::screen, sampleAt(7, 7));
    f.settle();
    EXPECT_EQ(tags(f.consumer.samples()), (std::vector<std::int64_t>{1, 2, 7}));
}

TEST(StreamOutputBridge, TransitionWaitsForQueuedFramesAndTheConsumerThenStampsTheNewGeneration) {
    BridgeFixture f;
    f.consumer.hold();
    f.deliver(CaptureOutputType::screen, sampleAt(1, 1));
    f.deliver(CaptureOutputType::audio, sampleAt(1, 2));
    ASSERT_TRUE(eventually([&] { return f.consumer.started() == 1; }));
    // Frame 1 is inside the consumer and audio sample 2 is behind it. The transition waits for
    // both, which is why two samples are recorded once it has begun.
    auto beginning = Task<void>::spawn(f.bridge->beginVideoTransition());
    EXPECT_FALSE(beginning.isFinished());
    f.consumer.release();
    await(beginning.value());
    EXPECT_EQ(f.consumer.sampleCount(), 2U);

    // Audio keeps flowing while video is held.
    f.deliver(CaptureOutputType::audio, sampleAt(1, 6));
    f.deliver(CaptureOutputType::screen, sampleAt(2, 3));  // held back
    // The binding was already empty, so this changes nothing in the guard. It is the gate's own
    // minimum of 5 s that turns away the frame at 4 s below.
    f.guard->updateBinding(f.guard->state().protectedIdentities, {}, at(5));
    await(f.bridge->videoIngressGate()->completeTransition(4, at(5)));
    f.deliver(CaptureOutputType::screen, sampleAt(4, 4));  // before the new minimum time
    f.deliver(CaptureOutputType::screen, sampleAt(6, 5));
    f.settle();
    const auto samples = f.consumer.samples();
    // Frames 3 and 4 are missing: the first met the held gate, the second came before the minimum.
    // Audio 6 precedes frame 5 because order follows acceptance, not the sample's time.
    EXPECT_EQ(tags(samples), (std::vector<std::int64_t>{1, 2, 6, 5}));
    EXPECT_EQ(samples.back().contentGeneration, 4U);
}

TEST(StreamOutputBridge, StopNoticeReachesTheFailureHandlerAndCloseKeepsAcceptedSamples) {
    BridgeFixture f;
    f.bridge->didStopWithError("The display server went away.");
    ASSERT_TRUE(eventually([&] { return !f.consumer.messages().empty(); }));
    EXPECT_EQ(f.consumer.messages(), std::vector<std::string>{"failure: The display server went away."});

    f.consumer.hold();
    // Accepted but kept unfinished by the held consumer, so it is still in flight when the bridge
    // closes. Close lets it through and refuses the two that follow.
    f.deliver(CaptureOutputType::microphone, sampleAt(1, 1));
    f.bridge->close();
    f.deliver(CaptureOutputType::microphone, sampleAt(1, 2));
    f.deliver(CaptureOutputType::screen, sampleAt(1, 3));
    f.consumer.release();
    f.settle();
    EXPECT_EQ(tags(f.consumer.samples()), (std::vector<std::int64_t>{1}));
    // Closing the bridge also shuts its gate for good, so a later transition cannot reopen video.
    EXPECT_TRUE(f.bridge->videoIngressGate()->state().permanentlyClosed);
}

}  // namespace sample_ingress_tests
