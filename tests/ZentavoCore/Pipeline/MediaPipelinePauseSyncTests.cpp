// Sound against picture across pauses: a session that flashes its picture white once a second
// and beeps at the same instant, fed as the capture engine would (pictures on the capture's
// frame grid, sound in blocks, each arriving a little after it was captured), paused and resumed
// at moments that fall anywhere in a frame. Every flash in the written file is paired with its
// beep, and the offset after each resume must be the offset before the first pause.

#include "PipelineFixture.h"
#include "Support/DecodedSound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t sessionStart = 100 * nanosecondsPerSecond;
// The capture's frame interval in whole nanoseconds, as its cadence counts it: rounded up, so
// that no picture falls short of its slot.
constexpr std::int64_t frameInterval = (nanosecondsPerSecond + 29) / 30;
constexpr std::int64_t soundBlock = 10'000'000;  // 480 frames
constexpr std::int64_t microphoneBlock = 20'000'000;
constexpr std::int64_t beepLength = 50'000'000;
constexpr double beepLevel = 0.5;

RationalTime hostTime(std::int64_t nanoseconds) { return RationalTime::make(nanoseconds, nanosecondsPerSecond); }

// Every 30th frame and the one after it are white, the first flash half a second in; the beep
// starts with the flash and lasts as long.
bool isFlashFrame(std::int64_t frame) { return frame % 30 == 15 || frame % 30 == 16; }
constexpr std::int64_t firstFlash = sessionStart + 15 * frameInterval;

CapturedSample soundSample(std::int64_t start, std::int64_t length, CapturedMediaType type) {
    const std::int64_t frames = length * 48000 / nanosecondsPerSecond;
    auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
    buffer->presentationTime = hostTime(start);
    buffer->duration = RationalTime::make(frames, 48000);
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2, 0.0F);
    if (type == CapturedMediaType::systemAudio) {
        // A 1 kHz beep from each flash's capture time on.
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::int64_t at = start + i * nanosecondsPerSecond / 48000;
            const std::int64_t sinceFlash = (at - firstFlash) % (30 * frameInterval);
            if (at < firstFlash || sinceFlash >= beepLength) continue;
            const auto value = static_cast<float>(beepLevel * std::sin(2 * M_PI * 1000 * static_cast<double>(sinceFlash) / 1e9));
            samples[static_cast<std::size_t>(i) * 2] = value;
            samples[static_cast<std::size_t>(i) * 2 + 1] = value;
        }
    }
    platform::CaptureAudioData audio;
    audio.format = platform::PcmFormat{48000, 2, platform::PcmSampleType::float32, true};
    audio.sampleCount = frames;
    audio.data.resize(samples.size() * sizeof(float));
    std::memcpy(audio.data.data(), samples.data(), audio.data.size());
    buffer->payload = std::move(audio);
    return {buffer, type, 0, std::nullopt};
}

// Where each flash starts in the file, in seconds: the time of the first white picture of each
// run, as the file stamps it (a run of repeated pictures is one frame there).
std::vector<double> flashTimes(const std::filesystem::path& file) {
    std::vector<double> times;
    const std::string command = "ffprobe -v error -f lavfi -i 'movie=" + file.string() +
                                ",signalstats' -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return times;
    bool previous = false;
    double time = 0;
    double level = 0;
    while (std::fscanf(pipe.get(), "%lf,%lf", &time, &level) == 2) {
        const bool white = level > 128;
        if (white && !previous) times.push_back(time);
        previous = white;
    }
    return times;
}

// Where each beep starts in the file, in seconds: the first loud sample after a quiet stretch.
std::vector<double> beepTimes(const std::vector<float>& sound) {
    // The decoder's output begins with the AAC encoder's priming, 1024 samples before the track's 0.
    constexpr std::size_t priming = 1024;
    constexpr std::size_t quietBefore = 48000 / 5;
    std::vector<double> times;
    std::size_t lastLoud = 0;
    bool any = false;
    for (std::size_t i = priming; i < sound.size(); ++i) {
        if (std::abs(sound[i]) < 0.2F) continue;
        if (!any || i - lastLoud > quietBefore) times.push_back(static_cast<double>(i - priming) / 48000.0);
        lastLoud = i;
        any = true;
    }
    return times;
}

struct PauseCase {
    const char* name;
    // Each pause's length in nanoseconds; none is a whole number of frames, as a user's never is.
    std::vector<std::int64_t> pauses;
    // How far into a second of the session each pause begins (the flashes come half a second
    // in), and how long after its capture a picture reaches the pipeline.
    std::int64_t pauseIntoSecond = 12'345'678;
    std::int64_t pictureDelay = 20'000'000;
};

void PrintTo(const PauseCase& value, std::ostream* stream) { *stream << value.name; }

}  // namespace

class PauseSyncTest : public PipelineTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseSyncTest, TheOffsetAfterEachResumeIsTheOffsetBeforeThePause) {
    const auto& pauses = GetParam().pauses;
    const auto url = file("pauses.mp4");
    recordTo(url, settings(true, true));

    // The session: 3 s recorded before each pause and after the last one. Pauses begin a
    // little way into a frame.
    constexpr std::int64_t recorded = 3 * nanosecondsPerSecond;
    struct Pause {
        std::int64_t start;
        std::int64_t end;
    };
    const std::int64_t beforePause = recorded + GetParam().pauseIntoSecond;
    std::vector<Pause> schedule;
    std::int64_t at = sessionStart;
    for (const auto length : pauses) {
        at += beforePause;
        schedule.push_back({at, at + length});
        at += length;
    }
    // A pause that cut a flash or its beep short would pair part of one with part of the other.
    for (const auto& pause : schedule) {
        for (const auto edge : {pause.start, pause.end}) {
            const auto intoSecond = (edge - firstFlash) % (30 * frameInterval);
            ASSERT_GT(intoSecond, 3 * frameInterval) << "a pause's edge in a flash";
        }
    }
    const std::int64_t stop = at + recorded;

    // Everything in the order it reaches the pipeline: a picture some time after it was captured,
    // a sound block 5 ms (the microphone's 12 ms) after its end, the pause and the resume 2 ms
    // after the moments they are given.
    struct Event {
        std::int64_t arrival;
        int order;
        std::function<void()> run;
    };
    std::vector<Event> events;
    int order = 0;
    for (std::int64_t frame = 0; sessionStart + frame * frameInterval < stop; ++frame) {
        const std::int64_t captured = sessionStart + frame * frameInterval;
        events.push_back({captured + GetParam().pictureDelay, order++, [this, frame, captured] {
                              waitUntilTheWriterTakesVideo();
                              process(videoSample(hostTime(captured), 0, isFlashFrame(frame) ? 0xFFFFFFFFU : 0xFF000000U));
                          }});
    }
    for (std::int64_t start = sessionStart; start < stop; start += soundBlock) {
        events.push_back({start + soundBlock + 5'000'000, order++,
                          [this, start] { process(soundSample(start, soundBlock, CapturedMediaType::systemAudio)); }});
    }
    for (std::int64_t start = sessionStart; start < stop; start += microphoneBlock) {
        events.push_back({start + microphoneBlock + 12'000'000, order++,
                          [this, start] { process(soundSample(start, microphoneBlock, CapturedMediaType::microphone)); }});
    }
    for (const auto& pause : schedule) {
        events.push_back({pause.start + 2'000'000, order++,
                          [this, pause] { loop.runToCompletion(pipeline->pause(hostTime(pause.start))); }});
        events.push_back({pause.end + 2'000'000, order++,
                          [this, pause] { loop.runToCompletion(pipeline->resume(hostTime(pause.end))); }});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.arrival != b.arrival ? a.arrival < b.arrival : a.order < b.order;
    });
    for (const auto& event : events) event.run();
    loop.runToCompletion(pipeline->finish(hostTime(stop)));
    ASSERT_TRUE(fatal().empty()) << fatal().front();

    const auto flashes = flashTimes(url);
    const auto beeps = beepTimes(test::decodeAudio(url));
    ASSERT_FALSE(beeps.empty());
    // Both were captured before the pause or after the resume, so both are in the file.
    EXPECT_EQ(flashes.size(), beeps.size());

    // The file's stretches between pauses, each 3 s long; the offsets of the flashes in each.
    std::vector<std::vector<double>> offsets(pauses.size() + 1);
    for (const double flash : flashes) {
        const auto beep = std::min_element(beeps.begin(), beeps.end(), [&](double a, double b) {
            return std::abs(a - flash) < std::abs(b - flash);
        });
        ASSERT_LT(std::abs(*beep - flash), 0.2) << "the flash at " << flash << " s has no beep";
        const auto stretch = std::min<std::size_t>(static_cast<std::size_t>(flash * 1e9 / beforePause), pauses.size());
        offsets[stretch].push_back(*beep - flash);
    }
    const auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (const double value : values) sum += value;
        return sum / static_cast<double>(values.size());
    };
    ASSERT_GE(offsets[0].size(), 2U);
    const double before = mean(offsets[0]);
    EXPECT_LT(std::abs(before), 0.05) << "before the first pause";
    for (std::size_t stretch = 1; stretch < offsets.size(); ++stretch) {
        ASSERT_GE(offsets[stretch].size(), 2U) << "after pause " << stretch;
        // Within one block of the mixer's (480 frames).
        EXPECT_NEAR(mean(offsets[stretch]), before, 0.010)
            << "after pause " << stretch << " of " << GetParam().name << ", before it " << before * 1000 << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PauseSyncTest,
    ::testing::Values(PauseCase{"oneSecond", {1'016'666'667}}, PauseCase{"tenSeconds", {10'016'666'667}},
                      PauseCase{"oneMinute", {60'016'666'667}},
                      PauseCase{"fivePauses", {2'016'666'667, 1'003'333'333, 3'025'000'000, 606'666'667, 1'030'000'000}},
                      // The pause comes before the pictures of the flash just before it do.
                      PauseCase{"aFlashJustBeforeThePause", {1'016'666'667, 1'016'666'667}, 605'000'000, 120'000'000}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });
