#pragma once

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Media/MediaPipeline.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentavo::core::testing {

inline RationalTime seconds(double value) { return RationalTime::make(std::llround(value * 1e6), 1'000'000); }

// Every event the live sinks received, in one order.
struct LiveLog {
    std::mutex mutex;
    std::vector<LiveOutputEvent> video;
    std::vector<LiveAudioOutputEvent> audio;
    std::vector<std::string> order;  // "frame", "video ended", "samples", "audio ended"

    std::vector<std::string> orderSnapshot() {
        const std::lock_guard lock(mutex);
        return order;
    }
    std::vector<LiveCompositedFrame> frames() {
        const std::lock_guard lock(mutex);
        std::vector<LiveCompositedFrame> found;
        for (const auto& event : video) {
            if (const auto* frame = std::get_if<LiveOutputEvent::Frame>(&event.value)) found.push_back(frame->frame);
        }
        return found;
    }
    std::vector<LiveAudioFrame> audioFrames() {
        const std::lock_guard lock(mutex);
        std::vector<LiveAudioFrame> found;
        for (const auto& event : audio) {
            if (const auto* samples = std::get_if<LiveAudioOutputEvent::Samples>(&event.value)) found.push_back(samples->frame);
        }
        return found;
    }
};

class LoggingVideoSink final : public LiveOutputSink {
public:
    explicit LoggingVideoSink(std::shared_ptr<LiveLog> log) : log_(std::move(log)) {}
    void receive(const LiveOutputEvent& event) override {
        const std::lock_guard lock(log_->mutex);
        log_->video.push_back(event);
        log_->order.emplace_back(std::holds_alternative<LiveOutputEvent::Frame>(event.value) ? "frame" : "video ended");
    }

private:
    std::shared_ptr<LiveLog> log_;
};

class LoggingAudioSink final : public LiveAudioOutputSink {
public:
    explicit LoggingAudioSink(std::shared_ptr<LiveLog> log) : log_(std::move(log)) {}
    void receive(const LiveAudioOutputEvent& event) override {
        const std::lock_guard lock(log_->mutex);
        log_->audio.push_back(event);
        log_->order.emplace_back(std::holds_alternative<LiveAudioOutputEvent::Samples>(event.value) ? "samples"
                                                                                                 : "audio ended");
    }

private:
    std::shared_ptr<LiveLog> log_;
};

// A protected-sample authorization whose validity the test switches.
struct SwitchableAuthorization {
    std::shared_ptr<std::atomic<bool>> valid = std::make_shared<std::atomic<bool>>(true);
    Uuid group = Uuid::random();

    [[nodiscard]] ProtectedSampleAuthorization make(std::uint64_t epoch = 1) const {
        return ProtectedSampleAuthorization(epoch, group, [flag = valid](std::uint64_t) { return flag->load(); });
    }
};

constexpr Size testCanvas{160, 120};

// Whether a picture shows the red that videoSample() captures by default, at a point or its centre.
inline bool isRedAt(const platform::PixelBuffer& picture, int x, int y) {
    const std::uint8_t* pixel = picture.row(y) + static_cast<std::size_t>(x) * 4;
    return pixel[2] > 200 && pixel[1] < 60 && pixel[0] < 60;
}

inline bool isRed(const platform::PixelBuffer& picture) { return isRedAt(picture, picture.width() / 2, picture.height() / 2); }

inline CapturedSample videoSample(RationalTime time, std::uint64_t generation = 0, std::uint32_t colour = 0xFFFF0000U,
                                  bool complete = true,
                                  std::optional<ProtectedSampleAuthorization> authorization = std::nullopt) {
    auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
    buffer->presentationTime = time;
    buffer->duration = RationalTime::make(1, 30);
    auto pixels = platform::PixelBuffer::allocate(160, 120);
    pixels.fill(colour);
    buffer->payload = pixels;
    if (complete) {
        buffer->frameInfo = platform::CaptureFrameInfo{};
    } else {
        buffer->frameInfo = platform::CaptureFrameInfo{platform::CaptureFrameStatus::idle, std::nullopt};
    }
    return {buffer, CapturedMediaType::video, generation, std::move(authorization)};
}

// A 440 Hz tone, 48 kHz interleaved stereo float, starting at `time`.
inline CapturedSample audioSample(RationalTime time, std::int64_t frames, CapturedMediaType type,
                                  std::optional<ProtectedSampleAuthorization> authorization = std::nullopt) {
    auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
    buffer->presentationTime = time;
    buffer->duration = RationalTime::make(frames, 48000);
    platform::CaptureAudioData audio;
    audio.format = platform::PcmFormat{48000, 2, platform::PcmSampleType::float32, true};
    audio.sampleCount = frames;
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    const double start = time.seconds();
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(0.25 * std::sin(2 * M_PI * 440 * (start + static_cast<double>(i) / 48000)));
        samples[static_cast<std::size_t>(i) * 2] = value;
        samples[static_cast<std::size_t>(i) * 2 + 1] = value;
    }
    audio.data.resize(samples.size() * sizeof(float));
    std::memcpy(audio.data.data(), samples.data(), audio.data.size());
    buffer->payload = std::move(audio);
    return {buffer, type, 0, std::move(authorization)};
}

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("zentavo-pipeline-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // An operation that a failed test left running on the pipeline's threads ends here, while
        // everything it may touch is still in place.
        loop.runUntilReleased(std::chrono::minutes(2));
        pipeline.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    [[nodiscard]] std::filesystem::path file(const std::string& name) const { return folder_ / name; }

    static RecordingSettings settings(bool systemAudio = true, bool microphone = false) {
        RecordingSettings value("/tmp");
        value.capturesSystemAudio = systemAudio;
        value.capturesMicrophone = microphone;
        return value;
    }

    struct Shape {
        bool records = true;
        bool liveVideo = false;
        bool liveAudio = false;
    };

    void build(Shape shape, RecordingSettings recording = settings(), Size canvas = testCanvas) {
        MediaPipeline::Configuration configuration{
            shape.records ? std::optional(file("recording.mp4")) : std::nullopt,
            canvas,
            std::move(recording),
            diagnostics,
            std::nullopt,
            std::nullopt,
            TopDonorZentavoFallback{},
            [this](std::uint64_t generation) -> asio::awaitable<void> {
                acceptedGenerations.push_back(generation);
                if (onAccepted) co_await onAccepted();
            },
            [this](std::string message) -> asio::awaitable<void> {
                const std::lock_guard lock(fatalMutex);
                fatalMessages.push_back(std::move(message));
                co_return;
            },
        };
        {
            const std::lock_guard lock(fedMutex);
            latestFed = RationalTime::make(0, 1);
        }
        configuration.clock = cadenceClock();
        if (shape.liveVideo) configuration.liveOutput = LiveOutputDestination{std::make_shared<LoggingVideoSink>(live), 7, {}, {}, {}};
        if (shape.liveAudio) configuration.liveAudioOutput = LiveAudioOutputDestination{std::make_shared<LoggingAudioSink>(live), 9, {}, {}, {}};
        pipeline = MediaPipeline::make(std::move(configuration));
    }

    // A recording to `url` alone, on the fed cadence.
    void recordTo(const std::filesystem::path& url, RecordingSettings recording) {
        // A new recording's clock starts from what is fed to it: a time fed to an earlier one of
        // the same test would let its ticks write slots the test has not reached yet.
        {
            const std::lock_guard lock(fedMutex);
            latestFed = RationalTime::make(0, 1);
        }
        pipeline = MediaPipeline::make(MediaPipeline::Configuration{url, testCanvas, std::move(recording), diagnostics, std::nullopt,
                                                                    std::nullopt, TopDonorZentavoFallback{}, {}, {}, cadenceClock()});
    }

    void process(CapturedSample sample) {
        fed(sample.sampleBuffer->presentationTime);
        loop.runToCompletion(pipeline->process(std::move(sample)));
    }
    void setState(MediaVisualContentState state, RationalTime at) {
        fed(at);
        loop.runToCompletion(pipeline->setVisualContentState(std::move(state), at));
    }

    // The tests stamp their samples themselves, often far from the host clock: the synthetic
    // cadence reads the latest time fed to the pipeline, so that however slowly a test runs, a
    // tick never writes slots past what the test has fed. A test of the cadence running on its
    // own sets `cadenceFollowsHostClock`.
    std::function<RationalTime()> cadenceClock() {
        if (cadenceFollowsHostClock) return {};
        return [this] {
            const std::lock_guard lock(fedMutex);
            return latestFed;
        };
    }
    void fed(RationalTime at) {
        const std::lock_guard lock(fedMutex);
        latestFed = std::max(latestFed, at);
    }
    bool cadenceFollowsHostClock = false;
    std::mutex fedMutex;
    RationalTime latestFed = RationalTime::make(0, 1);
    MediaPipeline::Status status() { return loop.runToCompletion(pipeline->status()); }
    // A picture the encoder is too busy to take is lost (its slot repeats the one before): a test
    // that feeds far faster than real time and reads its pictures back waits for the encoder.
    void waitUntilTheWriterTakesVideo() {
        while (!status().writerReadyForMoreVideo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DiagnosticsSnapshot counters() const { return diagnostics->snapshot(); }
    std::vector<std::string> fatal() {
        const std::lock_guard lock(fatalMutex);
        return fatalMessages;
    }

    DrivenLoop loop;
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
    std::shared_ptr<LiveLog> live = std::make_shared<LiveLog>();
    std::shared_ptr<MediaPipeline> pipeline;
    std::vector<std::uint64_t> acceptedGenerations;
    std::function<asio::awaitable<void>()> onAccepted;
    std::mutex fatalMutex;
    std::vector<std::string> fatalMessages;

private:
    std::filesystem::path folder_;
};

}  // namespace zentavo::core::testing
