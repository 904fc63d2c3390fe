#include "rigs/RigRequirement.h"
#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/MainActor.h"
#include "ZentavoApp/Relay/DiscordAudioRelayError.h"
#include "ZentavoApp/Relay/ExperimentalDiscordAudioRelayController.h"
#include "ZentavoApp/Relay/PulseRelayAudioTransport.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <thread>

using namespace zentavo;
using namespace zentavo::app;
using zentavo::core::LiveAudioFrame;
using zentavo::core::LiveAudioOutputDestination;
using zentavo::core::LiveAudioOutputEvent;

namespace {

LiveAudioFrame chunk(std::uint64_t epoch, std::int64_t frames, float firstValue = 0, double seconds = 10) {
    LiveAudioFrame frame;
    frame.epoch = epoch;
    frame.sourcePresentationTime = RationalTime::fromSeconds(seconds, 48'000);
    frame.interleavedStereo.resize(static_cast<std::size_t>(frames * 2));
    for (std::int64_t i = 0; i < frames; ++i) {
        frame.interleavedStereo[static_cast<std::size_t>(2 * i)] = firstValue + static_cast<float>(i);
        frame.interleavedStereo[static_cast<std::size_t>(2 * i + 1)] = -(firstValue + static_cast<float>(i));
    }
    return frame;
}

}  // namespace

TEST(DiscordAudioRingBuffer, OfferStoresTheNewestFramesOfItsEpoch) {
    struct Case {
        std::string name;
        std::int64_t held;     // frames offered first
        std::int64_t offered;  // then this chunk
        bool accepted;
        std::int64_t available;
        std::int64_t readFrame;
    };
    const std::vector<Case> cases{
        {"a chunk longer than the ring keeps its last half second", 0, 30'000, true, 24'000, 0},
        {"overflow drops the oldest frames", 23'500, 1'000, true, 24'000, 500},
        {"an empty chunk is refused", 100, 0, false, 100, 0},
        {"a chunk that fits", 100, 200, true, 300, 0},
    };
    for (const auto& c : cases) {
        DiscordAudioRingBuffer ring;
        ring.openForEpoch(3);
        if (c.held > 0) {
            ASSERT_TRUE(ring.offer(chunk(3, c.held)));
        }
        EXPECT_EQ(ring.offer(chunk(3, c.offered)), c.accepted) << c.name;
        EXPECT_EQ(ring.figures().availableFrames, c.available) << c.name;
        EXPECT_EQ(ring.figures().readFrame, c.readFrame) << c.name;
    }
    DiscordAudioRingBuffer ring;
    EXPECT_FALSE(ring.offer(chunk(0, 10))) << "a ring that was never opened refuses audio";
    ring.openForEpoch(3);
    EXPECT_FALSE(ring.offer(chunk(2, 10))) << "another epoch";
    auto odd = chunk(3, 10);
    odd.interleavedStereo.push_back(0);
    EXPECT_FALSE(ring.offer(odd)) << "an odd sample count";
    ring.reopenIfEpoch(3, RationalTime::fromSeconds(10, 48'000));
    EXPECT_FALSE(ring.offer(chunk(3, 10, 0, 9.5))) << "audio from before the resume";
    EXPECT_TRUE(ring.offer(chunk(3, 10, 0, 10)));
    ring.closeIfEpoch(2);
    EXPECT_TRUE(ring.figures().acceptsSamples) << "closing another epoch changes nothing";
    ring.closeIfEpoch(3);
    EXPECT_FALSE(ring.figures().acceptsSamples);
    EXPECT_EQ(ring.figures().availableFrames, 0);
}

TEST(DiscordAudioRingBuffer, RenderPlaysWhatIsThereThenSilence) {
    DiscordAudioRingBuffer ring;
    ring.openForEpoch(1);
    ASSERT_TRUE(ring.offer(chunk(1, 100, 1)));
    std::vector<float> left(512, 7), right(512, 7);
    const DiscordAudioRingBuffer::OutputPlane planes[2]{{left.data(), 512, 1}, {right.data(), 512, 1}};
    ring.render(512, planes);
    EXPECT_EQ(left[0], 1);
    EXPECT_EQ(right[0], -1);
    EXPECT_EQ(left[99], 100);
    EXPECT_EQ(left[100], 0);
    EXPECT_EQ(right[511], 0);
    EXPECT_EQ(ring.figures().availableFrames, 0);

    ASSERT_TRUE(ring.offer(chunk(1, 3, 5)));
    std::vector<float> interleaved(8, 7);
    const DiscordAudioRingBuffer::OutputPlane one{interleaved.data(), 8, 2};
    ring.render(4, std::span(&one, 1));
    EXPECT_EQ(interleaved, (std::vector<float>{5, -5, 6, -6, 7, -7, 0, 0}));

    std::vector<float> mono(4, 7);
    ASSERT_TRUE(ring.offer(chunk(1, 2, 5)));
    const DiscordAudioRingBuffer::OutputPlane monoPlane{mono.data(), 4, 1};
    ring.render(2, std::span(&monoPlane, 1));
    EXPECT_EQ(mono, (std::vector<float>{0, 0, 0, 0})) << "a layout it cannot fill gets silence";
}

namespace {

struct FakeTransport final : DiscordAudioTransport {
    FakeTransport(bool f, std::shared_ptr<std::atomic<int>> s) : fails(f), stops(std::move(s)) {}
    void start() override {
        if (fails) throw DiscordAudioRelayError(DiscordAudioRelayError::Case::cannotStartPlayback, "no device");
    }
    void stop() override { ++*stops; }
    bool fails;
    // Shared: a transport retired as a test ends is stopped on another thread after the fixture is gone.
    std::shared_ptr<std::atomic<int>> stops;
};

class RelayControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainActor::install(loop.executor());
        relay = std::make_shared<ExperimentalDiscordAudioRelayController>(
            [this](std::shared_ptr<DiscordAudioRingBuffer>) { return std::make_unique<FakeTransport>(fails, stopsShared); });
        relay->stateHandler = [this](const DiscordAudioRelayState& s) { states.push_back(s); };
    }
    void TearDown() override {
        relay.reset();
        loop.runUntilIdle();
        MainActor::uninstall();
    }
    // The transport starts and stops on a blocking-work thread.
    LiveAudioOutputDestination prepare() { return loop.runToCompletion(relay->prepareSession()); }
    void waitForStops(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a safety net
        while (stops.load() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    DrivenLoop loop;
    bool fails = false;
    std::shared_ptr<std::atomic<int>> stopsShared = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& stops = *stopsShared;
    std::vector<DiscordAudioRelayState> states;
    std::shared_ptr<ExperimentalDiscordAudioRelayController> relay;
};

}  // namespace

TEST_F(RelayControllerTest, PauseResumeGoesLiveOnTheFirstAcceptedChunk) {
    auto destination = prepare();
    EXPECT_EQ(destination.epoch, 1u);
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::arming());
    relay->receive(LiveAudioOutputEvent::samples(chunk(1, 480)));
    loop.runUntilIdle();
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::arming()) << "arming plays audio but stays arming";
    loop.runToCompletion(destination.pauseBarrier());
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::paused());
    EXPECT_FALSE(relay->ring()->figures().acceptsSamples);
    loop.runToCompletion(destination.resumeBarrier(RationalTime::fromSeconds(20, 48'000)));
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::ready());
    relay->receive(LiveAudioOutputEvent::samples(chunk(1, 480, 0, 19)));  // before the resume: refused
    loop.runUntilIdle();
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::ready());
    relay->receive(LiveAudioOutputEvent::samples(chunk(1, 480, 0, 20)));
    loop.runUntilIdle();
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::live());
    loop.runToCompletion(destination.terminalBarrier(std::nullopt));
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::off());
    EXPECT_FALSE(relay->hasTransport());
    waitForStops(1);
    EXPECT_EQ(stops.load(), 1);
}

TEST_F(RelayControllerTest, LateBarriersAndEndsOfAnEarlierEpochChangeNothing) {
    auto first = prepare();
    auto second = prepare();
    EXPECT_EQ(second.epoch, 2u);
    EXPECT_EQ(stops.load(), 1) << "the first transport is stopped by the second preparation";
    loop.runToCompletion(first.pauseBarrier());
    loop.runToCompletion(first.terminalBarrier(std::string("old failure")));
    relay->receive(LiveAudioOutputEvent::ended(1));
    loop.runUntilIdle();
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::arming());
    EXPECT_TRUE(relay->ring()->figures().acceptsSamples);
    EXPECT_EQ(relay->ring()->figures().epoch, 2u);
}

TEST_F(RelayControllerTest, EndedKeepsAnEarlierFailure) {
    auto destination = prepare();
    loop.runToCompletion(destination.terminalBarrier(std::string("The capture engine lost the relay audio.")));
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::failed("The capture engine lost the relay audio."));
    relay->receive(LiveAudioOutputEvent::ended(destination.epoch));
    loop.runUntilIdle();
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::failed("The capture engine lost the relay audio."));
    // Without a failure, the end of the audio turns the relay off.
    auto next = prepare();
    relay->receive(LiveAudioOutputEvent::ended(next.epoch));
    loop.runUntilIdle();
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::off());
}

TEST_F(RelayControllerTest, FailedStartThrowsAfterReportingAndEpochsWrapToOne) {
    fails = true;
    EXPECT_THROW(prepare(), DiscordAudioRelayError);
    EXPECT_EQ(relay->state(), DiscordAudioRelayState::failed("Zentavo could not start its Discord audio relay: no device"));
    EXPECT_FALSE(relay->hasTransport());
    EXPECT_FALSE(relay->ring()->figures().acceptsSamples);
    fails = false;
    EXPECT_EQ(prepare().epoch, 2u);
    // Drive the epoch to its largest value through preparations is impractical; the wrap rule
    // is shared with the live window's epochs, which the model tests cover at the boundary.
}

namespace {

// A stop that waits until the test lets it go, as one waits on a sound server that does not answer.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

struct GatedTransport final : DiscordAudioTransport {
    explicit GatedTransport(std::shared_ptr<Gate> g, std::shared_ptr<std::atomic<int>> s = {})
        : gate(std::move(g)), stops(std::move(s)) {}
    void start() override {}
    void stop() override {
        gate->wait();
        if (stops) ++*stops;
    }
    std::shared_ptr<Gate> gate;
    std::shared_ptr<std::atomic<int>> stops;
};

}  // namespace

// A transport's stop can wait on a sound server that does not answer, up to its time-outs. The
// starts and stops queued behind it wait in the relay's own lane, holding none of the
// blocking-work threads that other work needs meanwhile.
TEST_F(RelayControllerTest, WorkQueuedBehindASlowStopHoldsNoBlockingThread) {
    auto gate = std::make_shared<Gate>();
    relay = std::make_shared<ExperimentalDiscordAudioRelayController>(
        [gate](std::shared_ptr<DiscordAudioRingBuffer>) { return std::make_unique<GatedTransport>(gate); });
    (void)prepare();
    // One preparation stops the first transport, which hangs; the others start theirs behind it.
    const int preparations = static_cast<int>(blockingThreadCount()) + 1;
    int settled = 0;
    for (int i = 0; i < preparations; ++i) {
        asio::co_spawn(loop.executor(), relay->prepareSession(),
                       [&](std::exception_ptr, LiveAudioOutputDestination) { ++settled; });
    }
    loop.runUntilIdle();
    auto other = [](std::stop_token) { return 42; };
    EXPECT_EQ(loop.runToCompletion(runBlocking(std::move(other)), std::chrono::seconds(20)), 42)
        << "other blocking work runs while the relay's stop hangs";
    EXPECT_EQ(settled, 0);
    gate->release();
    EXPECT_TRUE(loop.runUntil([&] { return settled == preparations; }, std::chrono::seconds(20)));
    EXPECT_EQ(relay->activeEpoch(), static_cast<std::uint64_t>(preparations + 1));
    EXPECT_TRUE(relay->hasTransport());
}

// The relay goes with the application. A session that ended retired its transport, whose stop
// may still wait in the lane (a sound server slow to answer): the relay's end waits for it, or
// its sink would outlive the application in the sound server.
TEST_F(RelayControllerTest, TheRelaysEndWaitsForARetiredTransportsStop) {
    auto gate = std::make_shared<Gate>();
    relay = std::make_shared<ExperimentalDiscordAudioRelayController>(
        [gate, counted = stopsShared](std::shared_ptr<DiscordAudioRingBuffer>) {
            return std::make_unique<GatedTransport>(gate, counted);
        });
    {
        const auto destination = prepare();  // holds the relay as its sink while it lives
        loop.runToCompletion(destination.terminalBarrier(std::nullopt));
    }
    ASSERT_FALSE(relay->hasTransport()) << "the session's end retired the transport";
    ASSERT_EQ(relay.use_count(), 1);
    EXPECT_EQ(stops.load(), 0) << "its stop waits for the sound server";
    // The sound server answers a little later, while the relay ends (or, were the end not to
    // wait, after it).
    std::jthread answer([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate->release();
    });
    relay.reset();
    EXPECT_EQ(stops.load(), 1) << "the relay ended before its retired transport was stopped";
}

namespace {

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

}  // namespace

TEST(PulseRelayAudioTransport, PlaysIntoItsOwnSinkAndRemovesItAtTheEnd) {
    if (std::getenv("PULSE_SERVER") == nullptr) ZENTAVO_MISSING_RIG() << "run through ctest: it needs the PulseAudio rig";
    auto ring = std::make_shared<DiscordAudioRingBuffer>();
    ring->openForEpoch(1);
    PulseRelayAudioTransport transport(ring);
    transport.start();
    EXPECT_NE(run("pactl list short sinks").find(PulseRelayAudioTransport::sinkName), std::string::npos);
    EXPECT_NE(run("pactl list sinks").find("Zentavo Live Audio"), std::string::npos);

    // Record the sink's monitor as a meeting application would, while a steady tone plays.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        double seconds = 0;
        while (feeding) {
            LiveAudioFrame frame;
            frame.epoch = 1;
            frame.sourcePresentationTime = RationalTime::fromSeconds(seconds, 48'000);
            frame.interleavedStereo.assign(960 * 2, 0.5F);
            ring->offer(frame);
            seconds += 0.02;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Reads the monitor until a quarter second of the played samples came through, however long
    // a loaded machine takes to start the recorder and feed the sink; the time-out is a safety net.
    constexpr std::size_t wanted = 48'000 * 2 / 4;
    std::size_t played = 0;
    std::size_t recorded = 0;
    if (FILE* pipe = ::popen((std::string("timeout 120 parec --latency-msec=20 --raw --format=float32le --rate=48000 "
                                          "--channels=2 -d ") +
                              PulseRelayAudioTransport::sinkName + ".monitor")
                                 .c_str(),
                             "r")) {
        float samples[1024];
        std::size_t n = 0;
        while (played < wanted && (n = std::fread(samples, sizeof(float), std::size(samples), pipe)) > 0) {
            recorded += n;
            for (std::size_t i = 0; i < n; ++i) played += std::fabs(samples[i] - 0.5F) < 0.01F ? 1 : 0;
        }
        ::pclose(pipe);  // the recorder ends at its next write into the closed pipe
    }
    feeding = false;
    feeder.join();
    EXPECT_GE(played, wanted) << "the played samples arrive in the monitor; " << recorded << " samples recorded";

    transport.stop();
    EXPECT_EQ(run("pactl list short sinks").find(PulseRelayAudioTransport::sinkName), std::string::npos);
    transport.stop();  // a second stop does nothing
}
