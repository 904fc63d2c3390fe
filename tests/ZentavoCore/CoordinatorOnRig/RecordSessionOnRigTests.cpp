// A Record session from the start request to a validated MP4 in the output folder, with the
// real X11 capture, the PulseAudio rig, the pipeline and the writer.
#include "rigs/RigRequirement.h"
#include "RigSession.h"

#include "Platform/Media/Mp4FileProbe.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace zentavo::core::testing {
namespace {

namespace fs = std::filesystem;
using Phase = RecordingPhase;

#define REQUIRE_AUDIO_RIG() \
    if (std::getenv("PULSE_SERVER") == nullptr) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest"


TEST(RecordSessionOnRig, WritesAValidatedFileUnderAUniqueNameInTheOutputFolder) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    REQUIRE_AUDIO_RIG();
    test::TestWindowProcess red(display, {"--color", "ff0000", "--geometry", "400x300+200+200"});
    RigSession rig(display);
    const auto settings = rig.settings();
    // A file already bearing a recording's name must never be replaced.
    fs::create_directories(settings.outputFolderPath);

    await(rig.coordinator->start(settings));
    ASSERT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording)
        << await(rig.coordinator->currentState()).message.value_or("");
    ASSERT_TRUE(rig.recordedFurther(2.5));
    await(rig.coordinator->stop());

    const auto file = rig.completedFile();
    ASSERT_TRUE(file.has_value()) << await(rig.coordinator->currentState()).message.value_or("");
    EXPECT_EQ(rig.log->phases(5), (std::vector<Phase>{Phase::preparing, Phase::recording, Phase::stopping,
                                                      Phase::finalizing, Phase::completed}));
    const auto state = await(rig.coordinator->currentState());
    EXPECT_EQ(state.outputURL, file);
    EXPECT_FALSE(state.message.has_value());
    EXPECT_EQ(file->parent_path(), fs::path(settings.outputFolderPath));
    EXPECT_EQ(file->filename().string().rfind("Recording ", 0), 0U);
    EXPECT_EQ(file->extension(), ".mp4");
    EXPECT_TRUE(await(rig.coordinator->abandonedRecordings()).empty());

    const auto asset = platform::Mp4FileProbe::inspect(*file);
    ASSERT_EQ(asset.videoTracks.size(), 1U);
    EXPECT_EQ(asset.videoTracks[0].naturalWidth, 1920);
    EXPECT_EQ(asset.videoTracks[0].naturalHeight, 1080);
    ASSERT_TRUE(settings.capturesSystemAudio);
    ASSERT_EQ(asset.audioTracks.size(), 1U);
    EXPECT_GT(asset.duration.seconds(), 1.5);
    // The sound covers the picture from its first frame to its last: nothing of the output was
    // playing, so the recording holds silence, and no sound is placed after the session ended.
    const auto& video = asset.videoTracks[0];
    const auto& audio = asset.audioTracks[0];
    const double videoEnd = (video.start + video.duration).seconds();
    const double audioEnd = (audio.start + audio.duration).seconds();
    EXPECT_NEAR(audio.start.seconds(), video.start.seconds(), 0.1);
    EXPECT_NEAR(audioEnd, videoEnd, 0.25);

    // The red window shows where it is on the screen, in the middle of the recording.
    const auto frames = decodeFrames(*file, 1920, 1080, 2);
    ASSERT_GE(frames.frames.size(), 3U);
    const auto middle = frames.frames.size() / 2;
    const auto centre = frames.pixel(middle, 400, 350);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 60);
    EXPECT_LT(centre[2], 60);

    // A second session in the same second gets a name of its own.
    await(rig.coordinator->start(settings));
    ASSERT_TRUE(rig.recordedFurther(0.8));
    await(rig.coordinator->stop());
    ASSERT_TRUE(rig.log->waitForCount<RecordingCoordinatorEvent::Completed>(2));
    const auto second = rig.log->all<RecordingCoordinatorEvent::Completed>().at(1).file;
    EXPECT_NE(second, *file);
    EXPECT_TRUE(fs::exists(*file));
    EXPECT_TRUE(fs::exists(second));
}

// The rig's microphone is a sine generator that hands over two seconds of sound at once. All of
// it reaches the file: from its first to its last sound the tone never stops for more than
// 20 ms, over at least ten seconds, beside the system audio of the idle output.
TEST(RecordSessionOnRig, AMicrophoneDeliveringLongBlocksIsRecordedWithoutGaps) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    REQUIRE_AUDIO_RIG();
    RigSession rig(display);
    auto settings = rig.settings();
    settings.capturesMicrophone = true;
    ASSERT_TRUE(settings.capturesSystemAudio);

    await(rig.coordinator->start(settings));
    ASSERT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording)
        << await(rig.coordinator->currentState()).message.value_or("");
    ASSERT_TRUE(rig.recordedFurther(14.5));
    await(rig.coordinator->stop());
    const auto file = rig.completedFile();
    ASSERT_TRUE(file.has_value()) << await(rig.coordinator->currentState()).message.value_or("");

    const std::vector<float> sound = decodeAudio(*file);
    constexpr float quiet = 0.02F;
    const auto loud = [&](float sample) { return std::fabs(sample) >= quiet; };
    const auto first = std::find_if(sound.begin(), sound.end(), loud);
    ASSERT_NE(first, sound.end()) << "no tone in " << sound.size() << " samples";
    const auto last = std::find_if(sound.rbegin(), sound.rend(), loud).base();
    std::size_t longestQuiet = 0;
    std::size_t quietRun = 0;
    std::size_t gaps = 0;
    for (auto it = first; it != last; ++it) {
        quietRun = loud(*it) ? 0 : quietRun + 1;
        if (quietRun == 961) ++gaps;
        longestQuiet = std::max(longestQuiet, quietRun);
    }
    const double toneSeconds = static_cast<double>(last - first) / 48000.0;
    ::testing::Test::RecordProperty("toneMilliseconds", static_cast<int>(toneSeconds * 1000));
    ::testing::Test::RecordProperty("longestQuietFrames", static_cast<int>(longestQuiet));
    EXPECT_GE(toneSeconds, 10.0);
    EXPECT_LE(longestQuiet, 960U) << gaps << " gaps over 20 ms in " << toneSeconds << " s of tone, the longest "
                                  << longestQuiet * 1000 / 48000 << " ms";
}

// The same microphone, paused 1 s in (within its first whole block, which it hands over only
// after the pause began) and resumed 3 s later: the sound captured before the pause is in the
// file at its place. The tone is there from the file's first moments and never stops for more
// than 20 ms, the pause included.
TEST(RecordSessionOnRig, APauseWithinTheMicrophonesFirstBlockKeepsTheSoundBeforeIt) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    REQUIRE_AUDIO_RIG();
    RigSession rig(display);
    auto settings = rig.settings();
    settings.capturesMicrophone = true;

    await(rig.coordinator->start(settings));
    ASSERT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording)
        << await(rig.coordinator->currentState()).message.value_or("");
    // The pause point and the pause's length are clock time: the microphone's blocks follow the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    await(rig.coordinator->pause());
    ASSERT_EQ(await(rig.coordinator->currentState()).phase, Phase::paused);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    await(rig.coordinator->resume());
    ASSERT_TRUE(rig.recordedFurther(3.0));
    await(rig.coordinator->stop());
    const auto file = rig.completedFile();
    ASSERT_TRUE(file.has_value()) << await(rig.coordinator->currentState()).message.value_or("");

    const std::vector<float> sound = decodeAudio(*file);
    constexpr std::size_t window = 960;
    const auto loud = [&](std::size_t start) {
        double sum = 0;
        for (std::size_t i = start; i < start + window; ++i) sum += static_cast<double>(sound[i]) * sound[i];
        return std::sqrt(sum / window) >= 0.01;
    };
    std::vector<std::size_t> windows;
    for (std::size_t start = 0; start + window <= sound.size(); start += window) windows.push_back(start);
    const auto first = std::find_if(windows.begin(), windows.end(), loud);
    ASSERT_NE(first, windows.end()) << "no tone in " << sound.size() << " samples";
    const auto last = std::find_if(windows.rbegin(), windows.rend(), loud).base();
    const auto quiet = std::count_if(first, last, [&](std::size_t start) { return !loud(start); });
    const double toneSeconds = static_cast<double>(*(last - 1) + window - *first) / 48000.0;
    ::testing::Test::RecordProperty("firstToneMilliseconds", static_cast<int>(*first * 1000 / 48000));
    EXPECT_LE(*first, 48000U / 10) << "the tone starts " << *first * 1000 / 48000 << " ms into the file";
    EXPECT_EQ(quiet, 0) << "silent 20 ms windows in " << toneSeconds << " s of tone";
    EXPECT_GE(toneSeconds, 3.5);
}

// When the file cannot be published, the recording stays in the incomplete folder and the
// failed state says where it is.
TEST(RecordSessionOnRig, AFileThatCannotBePublishedStaysWhereTheFailureSays) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    REQUIRE_AUDIO_RIG();
    test::TestWindowProcess red(display, {"--color", "ff0000", "--geometry", "400x300+200+200"});
    RigSession rig(display);
    auto settings = rig.settings();
    const fs::path blocker = rig.root / "NotAFolder";
    std::ofstream(blocker) << "a file where the output folder should be";
    settings.outputFolderPath = (blocker / "Out").string();

    await(rig.coordinator->start(settings));
    ASSERT_EQ(await(rig.coordinator->currentState()).phase, Phase::recording);
    ASSERT_TRUE(rig.recordedFurther(1.2));
    await(rig.coordinator->stop());
    ASSERT_TRUE(rig.log->waitForPhase(Phase::failed));
    const auto state = await(rig.coordinator->currentState());
    ASSERT_TRUE(state.outputURL.has_value());
    EXPECT_TRUE(fs::exists(*state.outputURL));
    EXPECT_EQ(state.outputURL->parent_path(), rig.root / "Incomplete");
    ASSERT_TRUE(state.message.has_value());
    EXPECT_NE(state.message->find(state.outputURL->string()), std::string::npos) << *state.message;
    EXPECT_EQ(await(rig.coordinator->abandonedRecordings()), std::vector<fs::path>{*state.outputURL});
    EXPECT_TRUE(rig.log->all<RecordingCoordinatorEvent::Completed>().empty());
}

}  // namespace
}  // namespace zentavo::core::testing
