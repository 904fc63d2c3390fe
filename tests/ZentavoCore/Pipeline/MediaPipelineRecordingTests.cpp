#include "PipelineFixture.h"
#include "Support/DecodedSound.h"

#include "Platform/Media/MediaFileReader.h"
#include "Platform/Media/MediaProbe.h"
#include "Platform/Media/Mp4FileProbe.h"
#include "ZentavoCore/Media/MediaPipelineError.h"
#include "ZentavoCore/Recording/FFmpegRecordingAssetValidator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;

namespace {

// Where the file's only picture and sound tracks end, in seconds; NaN when a track is missing.
std::pair<double, double> trackEnds(const std::filesystem::path& url) {
    const auto asset = platform::Mp4FileProbe::inspect(url);
    const auto end = [](const std::vector<platform::InspectedTrack>& tracks) {
        return tracks.size() == 1 ? (tracks[0].start + tracks[0].duration).seconds() : std::nan("");
    };
    return {end(asset.videoTracks), end(asset.audioTracks)};
}


// The 20 ms windows of the sound whose level (RMS) is below `level`: where each starts, in
// seconds, and its level.
std::vector<std::pair<double, double>> quietWindows(const std::vector<float>& sound, double level) {
    constexpr std::size_t window = 960;
    std::vector<std::pair<double, double>> quiet;
    for (std::size_t start = 0; start + window <= sound.size(); start += window) {
        double sum = 0;
        for (std::size_t i = start; i < start + window; ++i) sum += static_cast<double>(sound[i]) * sound[i];
        const double rms = std::sqrt(sum / window);
        if (rms < level) quiet.emplace_back(static_cast<double>(start) / 48000.0, rms);
    }
    return quiet;
}

// Checks that the file's sound holds the tone with no silent 20 ms window up to `end` seconds
// (the encoder's last frame after it left out).
void expectSoundWithoutGaps(const std::filesystem::path& url, double end) {
    const auto sound = test::decodeAudio(url);
    ASSERT_GT(sound.size(), static_cast<std::size_t>((end - 0.1) * 48000));
    // The decoder's output begins with the AAC encoder's priming, a frame of 1024 samples that
    // the track starts before 0.
    constexpr std::ptrdiff_t priming = 1024;
    auto quiet = quietWindows({sound.begin() + priming, sound.end()}, 0.05);
    std::erase_if(quiet, [&](const auto& window) { return window.first > end - 0.05; });
    EXPECT_TRUE(quiet.empty()) << quiet.size() << " silent 20 ms windows, the first at " << quiet.front().first
                               << " s (level " << quiet.front().second << ")";
}

// Where ffprobe says the file's first stream of `kind` ("video", "audio") starts and ends, in
// seconds; NaN for a stream it does not find.
std::pair<double, double> probedSpan(const std::filesystem::path& url, const std::string& kind) {
    const auto probe = zentavo::testing::probeMediaFile(url);
    for (const auto& stream : probe.value("streams", nlohmann::json::array())) {
        if (stream.value("codec_type", "") != kind) continue;
        const double start = std::stod(stream.value("start_time", "nan"));
        return {start, start + std::stod(stream.value("duration", "nan"))};
    }
    return {std::nan(""), std::nan("")};
}

// Whether the file's picture at `time` seconds is the red that videoSample() captures.
bool showsRedAt(const std::filesystem::path& url, double time) {
    platform::VideoFrameSource decoded(url);
    return isRed(decoded.frameAt(time));
}

CapturedSample silentSample(RationalTime time, std::int64_t frames, CapturedMediaType type) {
    auto buffer = std::make_shared<platform::CaptureSampleBuffer>();
    buffer->presentationTime = time;
    buffer->duration = RationalTime::make(frames, 48000);
    platform::CaptureAudioData audio;
    audio.format = platform::PcmFormat{48000, 2, platform::PcmSampleType::float32, true};
    audio.sampleCount = frames;
    audio.data.assign(static_cast<std::size_t>(frames) * 2 * sizeof(float), 0);
    buffer->payload = std::move(audio);
    return {buffer, type, 0, std::nullopt};
}

}  // namespace

// A microphone that hands over two seconds at a time, paused within its first block: the block
// comes while paused and is the sound of the file's first moments; the next one, captured
// wholly while paused, stays out, and of the one across the resume only its part after it is
// kept. Beside the silent system audio of an idle output, the file holds the tone from its
// first moment to its last, and as long as the picture.
TEST_F(PipelineTest, SoundCapturedBeforeAPauseAndHandedOverAfterItIsInTheFile) {
    const auto url = file("pause-in-first-block.mp4");
    recordTo(url, settings(true, true));
    constexpr int pauseAt = 170;  // steps of 10 ms
    constexpr int resumeAt = 500;
    constexpr int stopAt = 700;
    const auto at = [](int step) { return seconds(100.0 + step * 0.01); };
    int frame = 0;
    for (int step = 0; step < stopAt; ++step) {
        if (step == pauseAt) loop.runToCompletion(pipeline->pause(at(step)));
        if (step == resumeAt) loop.runToCompletion(pipeline->resume(at(step)));
        if (frame * 100 <= step * 30) process(videoSample(seconds(100.0 + frame++ / 30.0)));
        process(silentSample(at(step), 480, CapturedMediaType::systemAudio));
        // The two seconds just past, handed over when they are over.
        if (step > 0 && step % 200 == 0) process(audioSample(at(step - 200), 96000, CapturedMediaType::microphone));
    }
    process(audioSample(at(600), 48000, CapturedMediaType::microphone));  // the last second, at the stop
    loop.runToCompletion(pipeline->finish(at(stopAt)));

    const double expected = (stopAt - (resumeAt - pauseAt)) / 100.0;  // 3.7 s
    const auto [videoEnd, audioEnd] = trackEnds(url);
    EXPECT_NEAR(videoEnd, expected, 0.05);
    EXPECT_NEAR(audioEnd, expected, 0.05);
    expectSoundWithoutGaps(url, expected);
    EXPECT_LT(counters().silenceCompletedSeconds, 0.05);
    EXPECT_EQ(counters().rejectedAudioBuffers, 0);
}

// The resume reaches the pipeline 0.3 s after the moment it is given (the pipeline was busy):
// the pictures and the sound captured from that moment on, which came before it, are the
// file's from the pause's end on, a block that spans the end kept from there. The file holds
// the tone without a gap, and right after the pause the picture after it, not the one before.
TEST_F(PipelineTest, WhatWasCapturedAfterTheResumeAndArrivedBeforeItIsInTheFile) {
    const auto url = file("late-resume.mp4");
    recordTo(url, settings(true, true));
    constexpr int pauseAt = 100;  // steps of 10 ms
    constexpr int resumeAt = 200;
    constexpr int resumeArrives = 230;
    constexpr int stopAt = 300;
    const auto at = [](int step) { return seconds(100.0 + step * 0.01); };
    int frame = 0;
    for (int step = 0; step < stopAt; ++step) {
        if (step == pauseAt) loop.runToCompletion(pipeline->pause(at(step)));
        if (step == resumeArrives) loop.runToCompletion(pipeline->resume(at(resumeAt)));
        if (frame * 100 <= step * 30) {
            const std::uint32_t colour = step < resumeAt ? 0xFFFF0000U : 0xFF0000FFU;
            waitUntilTheWriterTakesVideo();
            process(videoSample(seconds(100.0 + frame++ / 30.0), 0, colour));
        }
        // Blocks that span the resume's moment, as a source's blocks need not meet it.
        process(audioSample(at(step) + seconds(0.004), 480, CapturedMediaType::systemAudio));
        process(audioSample(at(step) + seconds(0.004), 480, CapturedMediaType::microphone));
    }
    loop.runToCompletion(pipeline->finish(at(stopAt)));

    const double expected = (stopAt - (resumeAt - pauseAt)) / 100.0;  // 2 s
    expectSoundWithoutGaps(url, expected);
    platform::VideoFrameSource decoded(url);
    const auto picture = decoded.frameAt(1.1);
    const std::uint8_t* pixel = picture.row(picture.height() / 2) + static_cast<std::size_t>(picture.width() / 2) * 4;
    EXPECT_GT(pixel[0], pixel[2]) << "blue, the picture after the resume";  // BGRA
}

// A first picture that reaches the pipeline late (read and composed on a loaded machine) comes
// after the sound of both sources captured since its time: all of that sound is in the file, from
// the picture's first moment.
TEST_F(PipelineTest, SoundCapturedAfterALateFirstPictureIsInTheFileFromItsStart) {
    const auto url = file("late-first-picture.mp4");
    recordTo(url, settings(true, true));
    constexpr int pictureLate = 80;  // steps of 10 ms
    constexpr int stopAt = 200;
    const auto at = [](int step) { return seconds(100.0 + step * 0.01); };
    int frame = 1;
    for (int step = 0; step < stopAt; ++step) {
        if (step == pictureLate) process(videoSample(at(0)));
        if (step >= pictureLate && frame * 100 <= step * 30) process(videoSample(seconds(100.0 + frame++ / 30.0)));
        process(silentSample(at(step), 480, CapturedMediaType::systemAudio));
        process(audioSample(at(step), 480, CapturedMediaType::microphone));
    }
    loop.runToCompletion(pipeline->finish(at(stopAt)));

    const double expected = stopAt / 100.0;
    const auto [videoEnd, audioEnd] = trackEnds(url);
    EXPECT_NEAR(videoEnd, expected, 0.05);
    EXPECT_NEAR(audioEnd, expected, 0.05);
    expectSoundWithoutGaps(url, expected);
}

// A short session run in real time, as the capture engine would feed it: pictures at 30 fps and
// 10 ms blocks of system audio and microphone, a privacy interval in which only the cadence task
// writes pictures, a pause, and a stop while paused. The file must pass the finished-recording
// checks and hold the session's time without the paused parts.
TEST_F(PipelineTest, ARealTimeSessionBecomesAPlayableRecording) {
    constexpr Size canvas{320, 240};
    const auto url = file("session.mp4");
    MediaPipeline::Configuration configuration{url, canvas, settings(true, true), diagnostics,
                                               LiveOutputDestination{std::make_shared<LoggingVideoSink>(live), 1, {}, {}, {}},
                                               std::nullopt, TopDonorZentavoFallback{}, {}, {}};
    configuration.clock = cadenceClock();
    pipeline = MediaPipeline::make(std::move(configuration));

    // Steps of 10 ms; the session's phases in steps.
    constexpr int privacyAt = 80;
    constexpr int sourceAgainAt = 130;
    constexpr int pauseAt = 170;
    constexpr int resumeAt = 200;
    constexpr int secondPauseAt = 240;
    constexpr int stopAt = 250;
    const std::int64_t base = HostClock::nowNanoseconds() + 20'000'000;
    const auto at = [&](int step) { return HostClock::time(base + std::int64_t{step} * 10'000'000); };
    const auto waitFor = [&](int step) {
        const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(base + std::int64_t{step} * 10'000'000)};
        std::this_thread::sleep_until(deadline);
    };

    bool paused = false;
    bool showsSource = true;
    int lastFrameSlot = -1;
    for (int step = 0; step < stopAt; ++step) {
        waitFor(step);
        if (step == privacyAt) {
            setState(MediaVisualContentState::privacy("Private"), at(step));
            showsSource = false;
        } else if (step == sourceAgainAt) {
            setState(MediaVisualContentState::source(0), at(step));
            showsSource = true;
        } else if (step == pauseAt || step == secondPauseAt) {
            loop.runToCompletion(pipeline->pause(at(step)));
            paused = true;
        } else if (step == resumeAt) {
            loop.runToCompletion(pipeline->resume(at(step)));
            paused = false;
        }
        if (paused) {
            continue;
        }
        const int frameSlot = step * 3 / 10;
        if (showsSource && frameSlot != lastFrameSlot) {
            lastFrameSlot = frameSlot;
            process(videoSample(at(step), 0, frameSlot % 2 == 0 ? 0xFFFF0000U : 0xFF0000FFU));
        }
        process(audioSample(at(step), 480, CapturedMediaType::systemAudio));
        process(audioSample(at(step), 480, CapturedMediaType::microphone));
    }
    waitFor(stopAt);
    loop.runToCompletion(pipeline->finish(at(stopAt)));
    // The stop while paused writes the slots up to the pause, which still waited for pictures
    // captured before it.
    const auto slots = status().nextVideoFrameIndex;
    auto counted = counters();

    EXPECT_NO_THROW(FFmpegRecordingAssetValidator::inspectAndCheck({url, canvas, true}));
    const auto probe = zentavo::testing::probeMediaFile(url);
    ASSERT_TRUE(probe.contains("streams"));
    const double expectedSeconds = (secondPauseAt - (resumeAt - pauseAt)) / 100.0;  // 2.1 s
    const double duration = std::stod(probe["format"].value("duration", "0"));
    EXPECT_NEAR(duration, expectedSeconds, 0.15);
    bool hasAudio = false;
    for (const auto& stream : probe["streams"]) {
        if (stream.value("codec_type", "") == "audio") {
            hasAudio = true;
            EXPECT_EQ(stream.value("sample_rate", ""), "48000");
            EXPECT_EQ(stream.value("channels", 0), 2);
        }
    }
    EXPECT_TRUE(hasAudio);
    // A slot the writer's full queue refused (a loaded machine) is still written, as a repeat of
    // the picture before it: the file holds every slot, whatever the refusal count.
    EXPECT_EQ(zentavo::testing::decodableVideoFrames(url), slots);
    EXPECT_NEAR(static_cast<double>(slots), expectedSeconds * 30, 6);
    EXPECT_GT(counted.lastAcceptedTimestamps[MediaTrack::mixedAudio], seconds(expectedSeconds - 0.2));
    // The live window saw each source picture and the privacy picture once, never a repeat.
    EXPECT_LT(live->frames().size(), static_cast<std::size_t>(slots));
}

// With a privacy screen up, only the cadence task writes pictures, and it keeps ticking while the
// stop waits for late sound: the picture must end at the stop all the same.
TEST_F(PipelineTest, APrivacyScreenEndsAtTheStopWhileTheStopWaitsForSound) {
    const auto url = file("privacy-ends-at-stop.mp4");
    cadenceFollowsHostClock = true;
    recordTo(url, settings(true, false));
    const RationalTime start = HostClock::now();
    const auto at = [&](double offset) { return start + seconds(offset); };
    const auto runFor = [&](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        loop.runUntil([&] { return std::chrono::steady_clock::now() >= until; });
    };
    // The stop is known before anything is fed, so that however slowly a loaded machine feeds
    // and ticks, no tick comes before it.
    const double stop = 1.0;
    loop.runToCompletion(pipeline->endRecordingAt(at(stop)));
    for (int block = 0; block < 50; ++block) {
        if (block % 3 == 0) process(videoSample(at(block * 0.01)));
        process(audioSample(at(block * 0.01), 480, CapturedMediaType::systemAudio));
    }
    setState(MediaVisualContentState::privacy("Private"), at(0.5));
    for (int block = 50; block < 100; ++block) process(audioSample(at(block * 0.01), 480, CapturedMediaType::systemAudio));
    // The cadence reaches the stop, then ticks on through the stop's wait.
    for (int waited = 0; status().nextVideoFrameIndex < 30 && waited < 1000; ++waited) runFor(std::chrono::milliseconds(10));
    ASSERT_GE(status().nextVideoFrameIndex, 30) << "the privacy screen's cadence never reached the stop";
    runFor(std::chrono::milliseconds(400));
    loop.runToCompletion(pipeline->finish(at(stop)));

    const auto [videoEnd, audioEnd] = trackEnds(url);
    EXPECT_LE(videoEnd, stop + 1.0 / 30 + 1e-6) << "pictures of the stop's wait were written";
    EXPECT_NEAR(audioEnd, videoEnd, 0.05);
    EXPECT_LT(counters().silenceCompletedSeconds, 0.05);
}

// A session whose chosen content never came to the front (an excluded application frontmost from
// the start) records what the capture delivered as the substitute the session showed, with its
// sound, and the live window shows that picture; the captured pixels never. Only the picture shown
// until a new source's first frame is nothing to keep: such a session leaves no file.
TEST_F(PipelineTest, FramesCapturedUnderASubstituteAreRecordedAsTheSubstitute) {
    struct Case {
        std::string name;
        MediaVisualContentState state;
        bool keepsFile;
    };
    for (const auto& c : {
             Case{"privacy screen", MediaVisualContentState::privacy("Excluded application active"), true},
             Case{"held picture before any was captured", MediaVisualContentState::holdLastFrame(), true},
             Case{"waiting for a new source", MediaVisualContentState::waiting(std::string(MediaPipeline::waitingMessage)), false},
             // The state tells, not the text.
             Case{"privacy screen reading as the waiting picture",
                  MediaVisualContentState::privacy(std::string(MediaPipeline::waitingMessage)), true},
         }) {
        SCOPED_TRACE(c.name);
        live = std::make_shared<LiveLog>();
        const auto url = file("recording.mp4");
        std::filesystem::remove(url);
        build({true, true, false});
        setState(c.state, seconds(100.0));
        for (int block = 0; block < 100; ++block) {
            const RationalTime at = seconds(100.0 + block * 0.01);
            if (block % 3 == 0) process(videoSample(at));
            process(audioSample(at, 480, CapturedMediaType::systemAudio));
        }
        if (!c.keepsFile) {
            EXPECT_THROW(loop.runToCompletion(pipeline->finish(seconds(101.0))), MediaPipelineError);
            EXPECT_FALSE(std::filesystem::exists(url));
            EXPECT_TRUE(live->frames().empty());
            continue;
        }
        loop.runToCompletion(pipeline->finish(seconds(101.0)));
        EXPECT_TRUE(fatal().empty());
        EXPECT_NO_THROW(FFmpegRecordingAssetValidator::inspectAndCheck({url, testCanvas, true}));
        const auto [videoEnd, audioEnd] = trackEnds(url);
        EXPECT_NEAR(videoEnd, 1.0, 0.1);
        EXPECT_NEAR(audioEnd, videoEnd, 0.05);
        expectSoundWithoutGaps(url, videoEnd);
        const auto frames = live->frames();
        ASSERT_EQ(frames.size(), 1U);  // the substitute, once
        EXPECT_FALSE(isRed(frames[0].pixelBuffer));
    }
}

// A sound server that starts its stream late (a loaded machine) delivers the first block after the
// first picture: the sound track still starts with the picture, silent until the sound came, and
// keeps the picture's timing. Later than the mixer waits for a lagging source, the track starts
// where its sound does.
TEST_F(PipelineTest, SoundThatStartsAfterTheFirstPictureIsLedBySilence) {
    struct Case {
        double soundLate;
        double expectedStart;
    };
    for (const auto& c : {Case{0.3, 0.0}, Case{3.5, 3.5}}) {
        SCOPED_TRACE(c.soundLate);
        const auto url = file("late-sound-" + std::to_string(static_cast<int>(c.soundLate * 10)) + ".mp4");
        recordTo(url, settings(true, false));
        const double end = c.soundLate + 0.6;
        int frame = 0;
        for (int block = 0; block * 0.01 < end; ++block) {
            const double t = block * 0.01;
            if (frame / 30.0 <= t) process(videoSample(seconds(100.0 + frame++ / 30.0)));
            if (t >= c.soundLate) process(audioSample(seconds(100.0 + t), 480, CapturedMediaType::systemAudio));
        }
        loop.runToCompletion(pipeline->finish(seconds(100.0 + end)));
        const auto asset = platform::Mp4FileProbe::inspect(url);
        ASSERT_EQ(asset.audioTracks.size(), 1U);
        EXPECT_NEAR(asset.audioTracks[0].start.seconds(), c.expectedStart, 0.03);
        const double audioEnd = (asset.audioTracks[0].start + asset.audioTracks[0].duration).seconds();
        EXPECT_NEAR(audioEnd, end, 0.1);
    }
}

// A microphone that hands over two-second blocks still holds its last one when the session stops.
// The file is complete all the same: the sound that waited for the block is written, and the
// track is completed with silence to the picture's end, which the diagnostics count.
TEST_F(PipelineTest, SoundTheSourcesNeverDeliveredIsCompletedWithSilence) {
    struct Case {
        bool systemAudio;
        double expectedSilence;  // the microphone's last block, but what system audio covers
    };
    for (const auto& c : {Case{true, 0.0}, Case{false, 1.0}}) {
        SCOPED_TRACE(c.systemAudio);
        const auto url = file(std::string("block-microphone-") + (c.systemAudio ? "system" : "alone") + ".mp4");
        diagnostics = std::make_shared<RecordingDiagnostics>();
        recordTo(url, settings(c.systemAudio, true));
        const double end = 5.0;
        int frame = 0;
        for (int block = 0; block * 0.01 < end; ++block) {
            const double t = block * 0.01;
            if (frame / 30.0 <= t) process(videoSample(seconds(100.0 + frame++ / 30.0)));
            if (c.systemAudio) process(audioSample(seconds(100.0 + t), 480, CapturedMediaType::systemAudio));
            // Two seconds at a time, handed over when they are over: the last one never comes.
            if (block > 0 && block % 200 == 0) process(audioSample(seconds(100.0 + t - 2.0), 96000, CapturedMediaType::microphone));
        }
        loop.runToCompletion(pipeline->finish(seconds(100.0 + end)));

        const auto [videoEnd, audioEnd] = trackEnds(url);
        EXPECT_NEAR(audioEnd, videoEnd, 0.05);
        EXPECT_NEAR(counters().silenceCompletedSeconds, c.expectedSilence, 0.06);
        EXPECT_EQ(counters().rejectedAudioBuffers, 0);
    }
}

// A protected application that launches while the mixer holds system audio for a lagging
// microphone makes that system audio unwritable; the microphone's sound of the same moments is
// still written, so the track has no hole.
TEST_F(PipelineTest, AMicrophoneKeepsItsSoundWhenHeldSystemAudioMayNoLongerBeWritten) {
    build({true, false, false}, settings(true, true));
    SwitchableAuthorization authorization;
    process(videoSample(seconds(100.0)));
    for (int block = 0; block < 100; ++block) {
        process(audioSample(seconds(100.0 + block * 0.01), 480, CapturedMediaType::systemAudio, authorization.make()));
    }
    authorization.valid->store(false);
    process(audioSample(seconds(100.0), 48000, CapturedMediaType::microphone));
    EXPECT_GT(counters().rejectedAudioBuffers, 0);
    ASSERT_EQ(counters().lastAcceptedTimestamps.count(MediaTrack::mixedAudio), 1U);
    EXPECT_NEAR(counters().lastAcceptedTimestamps[MediaTrack::mixedAudio].seconds(), 0.99, 0.011);
    loop.runToCompletion(pipeline->cancel());
}

// At the stop the file ends where the user stopped; the capture runs on only until the sources
// have delivered the sound of the moments before it. Pictures and sound after the stop stay out.
TEST_F(PipelineTest, TheFileEndsAtTheStopWhileSoundOfTheMomentsBeforeItStillComesIn) {
    const auto url = file("ends-at-stop.mp4");
    recordTo(url, settings(true, true));
    const double stop = 3.0;
    int frame = 0;
    bool askedAtStop = false;
    for (int block = 0; block * 0.01 < 4.5; ++block) {
        const double t = block * 0.01;
        if (frame / 30.0 <= t) process(videoSample(seconds(100.0 + frame++ / 30.0)));
        process(audioSample(seconds(100.0 + t), 480, CapturedMediaType::systemAudio));
        if (block > 0 && block % 200 == 0) process(audioSample(seconds(100.0 + t - 2.0), 96000, CapturedMediaType::microphone));
        if (block == static_cast<int>(stop * 100)) {
            loop.runToCompletion(pipeline->endRecordingAt(seconds(100.0 + stop)));
            askedAtStop = true;
            EXPECT_FALSE(loop.runToCompletion(pipeline->soundDeliveredThrough(seconds(100.0 + stop))))
                << "the microphone's block of the last second has not come";
        }
    }
    ASSERT_TRUE(askedAtStop);
    EXPECT_TRUE(loop.runToCompletion(pipeline->soundDeliveredThrough(seconds(100.0 + stop))));
    loop.runToCompletion(pipeline->finish(seconds(100.0 + stop)));

    const auto [videoEnd, audioEnd] = trackEnds(url);
    EXPECT_NEAR(videoEnd, stop, 0.05);
    EXPECT_NEAR(audioEnd, stop, 0.05);
    EXPECT_LT(counters().silenceCompletedSeconds, 0.05) << "the microphone's last block before the stop was written";
}

// The capture stops delivering pictures 1.9 s into a six-second session (its thread held up by
// a swarm of windows) while the sound goes on. The file still spans the session and holds all
// its sound: the last picture is held where it may still be shown, the waiting picture where it
// may not (a protected application launched after it was captured), and without sound the
// picture reaches the stop all the same. What was held past the first second is counted.
TEST_F(PipelineTest, APictureThatStopsComingIsHeldToTheStop) {
    struct Case {
        std::string name;
        bool revoked;
        bool sound;
    };
    for (const auto& c : {Case{"last picture, with sound", false, true},
                          Case{"revoked picture, with sound", true, true},
                          Case{"last picture, without sound", false, false}}) {
        SCOPED_TRACE(c.name);
        const auto url = file("stall-" + std::to_string(c.revoked) + std::to_string(c.sound) + ".mp4");
        diagnostics = std::make_shared<RecordingDiagnostics>();
        recordTo(url, settings(c.sound, false));
        SwitchableAuthorization authorization;
        constexpr int stallAt = 190;  // steps of 10 ms
        constexpr int stopAt = 600;
        int frame = 0;
        for (int step = 0; step < stopAt; ++step) {
            if (step == stallAt && c.revoked) authorization.valid->store(false);
            if (step < stallAt && frame * 100 <= step * 30) {
                process(videoSample(seconds(100.0 + frame++ / 30.0), 0, 0xFFFF0000U, true, authorization.make()));
            }
            // Fed far faster than real time: a picture the busy encoder refuses would leave its
            // slots to the one before (see waitUntilTheWriterTakesVideo).
            if (step >= stallAt) waitUntilTheWriterTakesVideo();
            if (c.sound) process(audioSample(seconds(100.0 + step * 0.01), 480, CapturedMediaType::systemAudio));
        }
        waitUntilTheWriterTakesVideo();
        loop.runToCompletion(pipeline->finish(seconds(100.0 + stopAt * 0.01)));

        EXPECT_NO_THROW(FFmpegRecordingAssetValidator::inspectAndCheck({url, testCanvas, c.sound}));
        const auto [videoStart, videoEnd] = probedSpan(url, "video");
        EXPECT_NEAR(videoStart, 0.0, 1e-3);
        EXPECT_NEAR(videoEnd, 6.0, 1.0 / 30 + 1e-3);
        if (c.sound) {
            const auto [audioStart, audioEnd] = probedSpan(url, "audio");
            EXPECT_NEAR(audioStart, videoStart, 0.03);
            EXPECT_NEAR(audioEnd, videoEnd, 0.05);
            expectSoundWithoutGaps(url, 6.0);
            EXPECT_LT(counters().silenceCompletedSeconds, 0.05);
        }
        EXPECT_EQ(showsRedAt(url, 4.0), !c.revoked);
        // From a second after the last frame (at 56/30 s) to the stop.
        EXPECT_NEAR(counters().pictureHeldSeconds, 6.0 - (56.0 / 30 + 1.0), 2.0 / 30);
    }
}

// On the session's own clock: a capture that stalls for two and a half seconds and comes back.
// While it is away the picture before the stall is held (not the one after it, drawn early),
// and the pictures after it go on in their slots to the stop.
TEST_F(PipelineTest, AStalledCaptureIsHeldOnTheSessionClockUntilItComesBack) {
    const auto url = file("stall-and-back.mp4");
    cadenceFollowsHostClock = true;
    recordTo(url, settings(false, false));
    const std::int64_t base = HostClock::nowNanoseconds() + 20'000'000;
    const auto nanosecondsOf = [&](int frame) { return base + std::int64_t{frame} * 1'000'000'000 / 30; };
    // Frames from `first` up to `end` in real time, the loop running in between as in the stall.
    const auto feed = [&](int first, int end, std::uint32_t colour) {
        for (int frame = first; frame < end; ++frame) {
            const std::chrono::steady_clock::time_point due{std::chrono::nanoseconds(nanosecondsOf(frame))};
            loop.runUntil([&] { return std::chrono::steady_clock::now() >= due; });
            process(videoSample(HostClock::time(nanosecondsOf(frame)), 0, colour));
        }
    };
    feed(0, 15, 0xFFFF0000U);
    feed(90, 105, 0xFF0000FFU);
    loop.runToCompletion(pipeline->finish(HostClock::time(nanosecondsOf(105))));

    EXPECT_NO_THROW(FFmpegRecordingAssetValidator::inspectAndCheck({url, testCanvas, false}));
    EXPECT_NEAR(probedSpan(url, "video").second, 3.5, 1.0 / 30 + 1e-3);
    EXPECT_TRUE(showsRedAt(url, 1.0)) << "the picture after the stall was shown before it came";
    EXPECT_FALSE(showsRedAt(url, 3.4));
    EXPECT_GT(counters().pictureHeldSeconds, 0.0);
}
