#include "rigs/RigRequirement.h"
#include "Platform/Audio/AudioError.h"
#include "Platform/Audio/Capture/PulseRecorder.h"

#include "Foundation/Time/HostClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zentavo::platform {

namespace pulse_recorder_tests {
namespace {

// Collects chunks and the failure from the recorder's thread.
struct Sink {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<PulseAudioChunk> chunks;
    // When each chunk reached the handler, on the host clock.
    std::vector<std::int64_t> arrivals;
    std::vector<std::string> failures;

    PulseRecorder::ChunkHandler chunkHandler() {
        return [this](PulseAudioChunk chunk) {
            const std::int64_t arrival = HostClock::nowNanoseconds();
            std::lock_guard lock(mutex);
            chunks.push_back(std::move(chunk));
            arrivals.push_back(arrival);
            changed.notify_all();
        };
    }
    PulseRecorder::FailureHandler failureHandler() {
        return [this](const std::string& message) {
            std::lock_guard lock(mutex);
            failures.push_back(message);
            changed.notify_all();
        };
    }
    // Generous safety net only: chunks come every 10 ms.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), done);
    }
    std::int64_t frames() const {
        std::int64_t total = 0;
        for (const auto& chunk : chunks) total += chunk.frameCount;
        return total;
    }
};

float peak(const std::vector<PulseAudioChunk>& chunks) {
    float result = 0;
    for (const auto& chunk : chunks) {
        std::vector<float> samples(chunk.data.size() / sizeof(float));
        std::memcpy(samples.data(), chunk.data.data(), samples.size() * sizeof(float));
        for (const float s : samples) result = std::max(result, std::fabs(s));
    }
    return result;
}

// Chunks that do not start where the previous one ended: a gap, or an overlap of more than the
// recorder's steering (a hundredth of a chunk) allows.
// How consecutive chunks meet on the host clock. An overlap (a chunk stamped before its
// predecessor ended) is always a fault of ours. A gap is what a real-time source shows when the
// sound server itself fell behind, as a starved server on a loaded machine does; it is counted
// for the message but is not a fault.
struct Seams {
    int gaps = 0;
    int overlaps = 0;
};

// Chunks meet early only by the recorder's trim of a run that ran ahead of the clock: at most a
// hundredth of the reading that the later chunk holds, however late a loaded machine reads.
// A recorder stamping wrongly overlaps by more at nearly every seam.
Seams seams(const std::vector<PulseAudioChunk>& chunks, std::int64_t* longestGap = nullptr) {
    Seams found;
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        const auto& previous = chunks[i - 1];
        const std::int64_t expected = previous.hostTimeNanoseconds + previous.frameCount * 1'000'000'000 / PulseAudioChunk::sampleRate;
        const std::int64_t trim = chunks[i].frameCount * 1'000'000'000 / PulseAudioChunk::sampleRate / 100 + 1'000;
        const std::int64_t offset = chunks[i].hostTimeNanoseconds - expected;
        found.gaps += offset > 1'000 ? 1 : 0;
        found.overlaps += offset < -trim ? 1 : 0;
        if (longestGap) *longestGap = std::max(*longestGap, offset);
    }
    return found;
}

// Chunks stamped as if their last frame had been captured after the chunk arrived: sound that
// would be placed later than it was heard. The recorder lets a run lead the arrival time by up to
// 40 ms (a device clock running fast is steered back gently rather than cut), so that much is not
// counted.
int stampedAfterArrival(const std::vector<PulseAudioChunk>& chunks, const std::vector<std::int64_t>& arrivals) {
    int count = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::int64_t end = chunks[i].hostTimeNanoseconds + chunks[i].frameCount * 1'000'000'000 / PulseAudioChunk::sampleRate;
        count += end > arrivals.at(i) + 41'000'000 ? 1 : 0;
    }
    return count;
}

PulseRecorder::Options fromSource(const std::string& name) {
    PulseRecorder::Options options;
    options.sourceName = name;
    return options;
}

PulseRecorder::Options systemAudioOf(const std::string& server) {
    PulseRecorder::Options options;
    options.systemAudio = true;
    options.server = server;
    return options;
}

std::string rigScript() { return std::string(std::getenv("ZENTAVO_SOURCE_DIR") ? std::getenv("ZENTAVO_SOURCE_DIR") : ".") + "/tests/rigs/pulseaudio-rig.sh"; }

bool rigRunning() { return std::getenv("PULSE_SERVER") != nullptr; }

TEST(PulseRecorderTest, MicrophoneIsRecordedOnTheHostClock) {
    if (!rigRunning()) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest";
    Sink sink;
    const std::int64_t before = HostClock::nowNanoseconds();
    PulseRecorder recorder(fromSource("zentavo_test_mic_9"), sink.chunkHandler(), sink.failureHandler());
    ASSERT_TRUE(sink.waitFor([&] { return sink.frames() >= PulseAudioChunk::sampleRate / 2; }));
    recorder.stop();
    const std::int64_t after = HostClock::nowNanoseconds();

    std::lock_guard lock(sink.mutex);
    EXPECT_TRUE(sink.failures.empty());
    EXPECT_GT(peak(sink.chunks), 0.1F) << "the sine source was not recorded";
    // The rig's sine generator hands over two seconds of frames at once, far ahead of the
    // clock. Placed by the stream's timing, the first block ends when it arrived and so begins
    // up to its two seconds before; its frames are never stamped later than they arrived:
    // sound placed seconds late would run past the picture's end.
    ASSERT_FALSE(sink.chunks.empty());
    EXPECT_GT(sink.chunks.front().hostTimeNanoseconds, before - 2'500'000'000);
    EXPECT_LT(sink.chunks.front().hostTimeNanoseconds, after);
    EXPECT_EQ(stampedAfterArrival(sink.chunks, sink.arrivals), 0) << "of " << sink.chunks.size() << " chunks";
    for (const auto& chunk : sink.chunks) EXPECT_EQ(chunk.data.size(), static_cast<std::size_t>(chunk.frameCount) * 8);
}

// A generator delivering two seconds at a time, for ten seconds: every frame is placed once, in
// one run with no gap over 20 ms and no chunk over another, and none later than it arrived.
TEST(PulseRecorderTest, ASourceDeliveringLongBlocksIsOneUnbrokenRun) {
    if (!rigRunning()) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest";
    Sink sink;
    PulseRecorder recorder(fromSource("zentavo_test_mic_10"), sink.chunkHandler(), sink.failureHandler());
    ASSERT_TRUE(sink.waitFor([&] { return sink.frames() >= PulseAudioChunk::sampleRate * 10; }));
    recorder.stop();

    std::lock_guard lock(sink.mutex);
    EXPECT_TRUE(sink.failures.empty());
    std::int64_t longestGap = 0;
    const int overlaps = seams(sink.chunks, &longestGap).overlaps;
    const auto& last = sink.chunks.back();
    const double covered = static_cast<double>(last.hostTimeNanoseconds - sink.chunks.front().hostTimeNanoseconds) / 1e9;
    EXPECT_EQ(overlaps, 0) << "of " << sink.chunks.size() << " chunks";
    ::testing::Test::RecordProperty("longestGapMicroseconds", static_cast<int>(longestGap / 1000));
    EXPECT_LE(longestGap, 20'000'000) << "over " << covered << " s";
    EXPECT_EQ(stampedAfterArrival(sink.chunks, sink.arrivals), 0) << "of " << sink.chunks.size() << " chunks";
    EXPECT_GT(covered, 9.0);
}

TEST(PulseRecorderTest, UnknownSourceIsRefusedWithTheServersReason) {
    if (!rigRunning()) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest";
    Sink sink;
    try {
        PulseRecorder recorder(fromSource("no_such_source"), sink.chunkHandler(), sink.failureHandler());
        FAIL() << "recording from a missing source started";
    } catch (const AudioError& error) {
        EXPECT_NE(error.message().find("no_such_source"), std::string::npos) << error.message();
    }
}

// A private server of our own, so the test can play into it and then take it away.
class PrivateServer {
public:
    PrivateServer() : dir_(std::filesystem::temp_directory_path() / ("zentavo-pulse-" + std::to_string(::getpid()))) {
        started_ = std::system((rigScript() + " start " + dir_.string() + " >/dev/null").c_str()) == 0;
    }
    ~PrivateServer() { stop(); }
    void stop() {
        if (started_) std::system((rigScript() + " stop " + dir_.string() + " >/dev/null").c_str());
        started_ = false;
    }
    bool started() const { return started_; }
    std::string address() const { return "unix:" + (dir_ / "native").string(); }
    int pactl(const std::string& arguments) const { return std::system(("pactl -s " + address() + " " + arguments + " >/dev/null").c_str()); }

private:
    std::filesystem::path dir_;
    bool started_ = false;
};

// An idle null sink (the output of a machine without a sound card) renders in long blocks and
// feeds its monitor nothing until the current block ends, up to two seconds after recording
// starts. That time is recorded as silence as it passes, so the recording starts when it was
// started and stays on the clock.
TEST(PulseRecorderTest, SystemAudioOfAQuietOutputStartsWhenTheRecordingStarts) {
    PrivateServer server;
    if (!server.started()) ZENTAVO_MISSING_RIG() << "pulseaudio could not be started";
    Sink sink;
    const std::int64_t before = HostClock::nowNanoseconds();
    PulseRecorder recorder(systemAudioOf(server.address()), sink.chunkHandler(), sink.failureHandler());
    const std::int64_t started = HostClock::nowNanoseconds();
    ASSERT_TRUE(sink.waitFor([&] { return sink.frames() >= PulseAudioChunk::sampleRate * 5 / 2; }));
    recorder.stop();

    std::lock_guard lock(sink.mutex);
    EXPECT_TRUE(sink.failures.empty());
    ASSERT_FALSE(sink.chunks.empty());
    EXPECT_GE(sink.chunks.front().hostTimeNanoseconds, before);
    EXPECT_LE(sink.chunks.front().hostTimeNanoseconds, started) << "recorded sound began "
        << (sink.chunks.front().hostTimeNanoseconds - started) / 1'000'000 << " ms after the recording started";
    EXPECT_EQ(seams(sink.chunks).overlaps, 0) << "of " << sink.chunks.size() << " chunks";
    EXPECT_EQ(stampedAfterArrival(sink.chunks, sink.arrivals), 0) << "of " << sink.chunks.size() << " chunks";
    EXPECT_FLOAT_EQ(peak(sink.chunks), 0.0F);
}

// The capture path bounds its queues by the number of audio chunks in flight (128), so the
// chunks' length is how long a stalled consumer is survived before the recording has to stop:
// at 10 ms chunks a busy machine ran out of it within 1.3 s. The recorder asks for 21 ms
// fragments, and an output played with low latency (1 ms here) is handed over in pieces of a
// few milliseconds, more of them the busier the machine: the recorder joins them again.
TEST(PulseRecorderTest, SoundIsHandedOnInChunksOfWellOverTenMilliseconds) {
    PrivateServer server;
    if (!server.started()) ZENTAVO_MISSING_RIG() << "pulseaudio could not be started";
    ASSERT_EQ(server.pactl("load-module module-loopback source=zentavo_test_mic_9 sink=zentavo_test_output latency_msec=1"), 0);
    Sink sink;
    PulseRecorder recorder(systemAudioOf(server.address()), sink.chunkHandler(), sink.failureHandler());
    std::size_t firstSounding = 0;
    ASSERT_TRUE(sink.waitFor([&] {
        if (firstSounding == 0) {
            for (std::size_t i = 0; i < sink.chunks.size(); ++i) {
                if (peak({sink.chunks[i]}) > 0.1F) {
                    firstSounding = i + 1;
                    break;
                }
            }
        }
        if (firstSounding == 0) return false;
        std::int64_t frames = 0;
        for (std::size_t i = firstSounding; i < sink.chunks.size(); ++i) frames += sink.chunks[i].frameCount;
        return frames >= PulseAudioChunk::sampleRate * 2;
    })) << "the played sine never reached the monitor";
    recorder.stop();

    std::lock_guard lock(sink.mutex);
    EXPECT_TRUE(sink.failures.empty());
    std::int64_t frames = 0;
    for (std::size_t i = firstSounding; i < sink.chunks.size(); ++i) frames += sink.chunks[i].frameCount;
    const auto chunks = static_cast<std::int64_t>(sink.chunks.size() - firstSounding);
    const double averageMilliseconds = 1000.0 * static_cast<double>(frames) / PulseAudioChunk::sampleRate / static_cast<double>(chunks);
    EXPECT_GE(averageMilliseconds, 16.0) << chunks << " chunks for " << frames << " frames";
}

TEST(PulseRecorderTest, SystemAudioIsTheOutputMonitorAndAServerThatGoesAwayIsReported) {
    PrivateServer server;
    if (!server.started()) ZENTAVO_MISSING_RIG() << "pulseaudio could not be started";
    ASSERT_EQ(server.pactl("load-module module-loopback source=zentavo_test_mic_9 sink=zentavo_test_output latency_msec=20"), 0);
    Sink sink;
    PulseRecorder recorder(systemAudioOf(server.address()), sink.chunkHandler(), sink.failureHandler());
    ASSERT_TRUE(sink.waitFor([&] { return peak(sink.chunks) > 0.1F && sink.frames() >= PulseAudioChunk::sampleRate; }))
        << "the played sine never reached the monitor";
    {
        // A real-time source: chunks follow each other on the host clock. On a loaded machine
        // the loopback may fall behind and hand over a backlog at once, which the run may only
        // be trimmed towards, never moved back over.
        std::lock_guard lock(sink.mutex);
        const Seams joined = seams(sink.chunks);
        EXPECT_EQ(joined.overlaps, 0) << "of " << sink.chunks.size() << " chunks (" << joined.gaps << " gaps)";
        EXPECT_EQ(stampedAfterArrival(sink.chunks, sink.arrivals), 0) << "of " << sink.chunks.size() << " chunks";
    }

    server.stop();
    ASSERT_TRUE(sink.waitFor([&] { return !sink.failures.empty(); }));
    recorder.stop();
    std::lock_guard lock(sink.mutex);
    EXPECT_EQ(sink.failures.size(), 1U);
}

}  // namespace
}  // namespace pulse_recorder_tests

}  // namespace zentavo::platform
